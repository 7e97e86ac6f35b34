#include "kiv/lang/kiv/mime_table.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <unordered_map>

namespace kiv::lang::kiv::mime {
namespace {

// One extension with its types, the preferred one first.
struct Row {
    std::string_view extension;
    std::string_view type;
    std::string_view other_type = {};
};

// Lower case throughout; the indexes below assume it.
constexpr Row rows[] = {
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac", "audio/x-aac"},
    {"abw", "application/x-abiword"},
    {"ai", "application/postscript"},
    {"aif", "audio/aiff", "audio/x-aiff"},
    {"aifc", "audio/aiff", "audio/x-aiff"},
    {"aiff", "audio/aiff", "audio/x-aiff"},
    {"apk", "application/vnd.android.package-archive"},
    {"appcache", "text/cache-manifest"},
    {"arc", "application/x-freearc"},
    {"asc", "application/pgp-signature"},
    {"asf", "video/x-ms-asf"},
    {"asm", "text/x-asm"},
    {"atom", "application/atom+xml"},
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"azw", "application/vnd.amazon.ebook"},
    {"bash", "application/x-sh"},
    {"bat", "application/x-bat"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp", "image/x-ms-bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/plain"},
    {"cab", "application/vnd.ms-cab-compressed"},
    {"cc", "text/x-c"},
    {"cda", "application/x-cdf"},
    {"cdx", "chemical/x-cdx"},
    {"cer", "application/pkix-cert"},
    {"cif", "chemical/x-cif"},
    {"class", "application/java-vm"},
    {"cml", "chemical/x-cml"},
    {"cpp", "text/x-c"},
    {"crl", "application/pkix-crl"},
    {"crt", "application/x-x509-ca-cert"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"cur", "image/x-icon"},
    {"cxx", "text/x-c"},
    {"dart", "application/vnd.dart"},
    {"deb", "application/x-debian-package"},
    {"der", "application/x-x509-ca-cert"},
    {"diff", "text/x-diff"},
    {"djv", "image/vnd.djvu"},
    {"djvu", "image/vnd.djvu"},
    {"dll", "application/x-msdownload"},
    {"dmg", "application/x-apple-diskimage"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroenabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dtd", "application/xml-dtd"},
    {"dwg", "drawing/x-dwg", "image/vnd.dwg"},
    {"dxf", "drawing/x-dxf", "image/vnd.dxf"},
    {"ear", "application/java-archive"},
    {"eml", "message/rfc822"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"exe", "application/octet-stream", "application/x-msdownload"},
    {"f4v", "video/x-f4v"},
    {"flac", "audio/flac", "audio/x-flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"go", "text/x-go"},
    {"gz", "application/gzip", "application/x-gzip"},
    {"h", "text/plain"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"hpp", "text/x-c"},
    {"hqx", "application/mac-binhex40"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"hxt", "text/html"},
    {"ical", "text/calendar"},
    {"icalendar", "text/calendar"},
    {"ico", "image/x-icon", "image/vnd.microsoft.icon"},
    {"ics", "text/calendar"},
    {"ifb", "text/calendar"},
    {"iges", "model/iges"},
    {"igs", "model/iges"},
    {"img", "application/octet-stream"},
    {"ini", "text/plain"},
    {"iso", "application/x-iso9660-image"},
    {"ivr", "x-conference/x-cooltalk"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jfif", "image/jpeg"},
    {"jp2", "image/jp2"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jsx", "text/jsx"},
    {"jxl", "image/jxl"},
    {"key", "application/vnd.apple.keynote"},
    {"kml", "application/vnd.google-earth.kml+xml"},
    {"kmz", "application/vnd.google-earth.kmz"},
    {"kt", "text/x-kotlin"},
    {"less", "text/less"},
    {"list", "text/plain"},
    {"log", "text/plain"},
    {"lua", "text/x-lua"},
    {"lz", "application/x-lzip"},
    {"lzma", "application/x-lzma"},
    {"m3u", "audio/x-mpegurl"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m4a", "audio/mp4", "audio/x-m4a"},
    {"m4v", "video/x-m4v"},
    {"man", "text/troff"},
    {"manifest", "text/cache-manifest"},
    {"markdown", "text/markdown", "text/x-markdown"},
    {"md", "text/markdown", "text/x-markdown"},
    {"mdb", "application/x-msaccess"},
    {"me", "text/troff"},
    {"mesh", "model/mesh"},
    {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"},
    {"mid", "audio/midi", "audio/x-midi"},
    {"midi", "audio/midi", "audio/x-midi"},
    {"mjs", "application/javascript"},
    {"mkv", "video/x-matroska"},
    {"mol", "chemical/x-mdl-molfile"},
    {"mov", "video/quicktime"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg", "audio/mp3"},
    {"mp4", "video/mp4"},
    {"mp4a", "audio/mp4"},
    {"mp4v", "video/mp4"},
    {"mpa", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpg4", "video/mp4"},
    {"mpga", "audio/mpeg"},
    {"msg", "application/vnd.ms-outlook"},
    {"msh", "model/mesh"},
    {"msi", "application/x-msdownload"},
    {"nws", "message/rfc822"},
    {"obj", "model/obj"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"ogx", "application/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"p12", "application/x-pkcs12"},
    {"patch", "text/x-diff"},
    {"pdb", "chemical/x-pdb"},
    {"pdf", "application/pdf"},
    {"pem", "application/x-pem-file"},
    {"pfx", "application/x-pkcs12"},
    {"php", "application/x-httpd-php"},
    {"pkg", "application/octet-stream"},
    {"pl", "text/x-perl"},
    {"png", "image/png"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"py", "text/plain"},
    {"qt", "video/quicktime"},
    {"rar", "application/vnd.rar", "application/x-rar-compressed"},
    {"rb", "text/x-ruby"},
    {"rpm", "application/x-rpm"},
    {"rs", "text/x-rust"},
    {"rss", "application/rss+xml"},
    {"rtf", "application/rtf"},
    {"sass", "text/x-sass"},
    {"scss", "text/x-scss"},
    {"sgm", "text/sgml"},
    {"sgml", "text/sgml"},
    {"sh", "application/x-sh"},
    {"shtml", "text/html"},
    {"silo", "model/mesh"},
    {"sql", "application/sql"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tgz", "application/x-compressed"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "text/x-toml"},
    {"tr", "text/troff"},
    {"ts", "video/vnd.dlna.mpeg-tts"},
    {"tsv", "text/tab-separated-values"},
    {"tsx", "text/tsx"},
    {"ttc", "font/collection"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vcf", "text/vcard"},
    {"vcs", "text/x-vcalendar"},
    {"vrm", "x-world/x-vrml"},
    {"vrml", "model/vrml", "x-world/x-vrml"},
    {"vsd", "application/vnd.visio"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav", "audio/x-wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wrl", "model/vrml", "x-world/x-vrml"},
    {"xaml", "application/xaml+xml"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml", "application/xml"},
    {"xsd", "text/xml"},
    {"xsl", "text/xml"},
    {"xslt", "application/xslt+xml"},
    {"xul", "application/vnd.mozilla.xul+xml"},
    {"xyz", "chemical/x-xyz"},
    {"yaml", "application/yaml", "text/yaml"},
    {"yml", "application/yaml", "text/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
};

std::string lower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

struct Indexes {
    std::unordered_map<std::string_view, std::string_view> type_by_extension;
    // "top/sub" -> extensions, in alphabetical order of both.
    std::map<std::string_view, std::vector<std::string_view>> extensions_by_type;
};

const Indexes& indexes() {
    static const Indexes built = [] {
        Indexes index;
        for (const Row& row : rows) {
            index.type_by_extension.emplace(row.extension, row.type);
            for (const std::string_view type : {row.type, row.other_type})
                if (!type.empty()) index.extensions_by_type[type].push_back(row.extension);
        }
        for (auto& [type, extensions] : index.extensions_by_type) std::ranges::sort(extensions);
        return index;
    }();
    return built;
}

std::string_view top_level_of(std::string_view type) { return type.substr(0, type.find('/')); }

}  // namespace

std::optional<std::string_view> type_of_extension(std::string_view extension) {
    const auto& index = indexes().type_by_extension;
    const auto found = index.find(lower(extension));
    if (found == index.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string_view> extensions_of_type(std::string_view top_level, std::string_view subtype) {
    const std::string top = lower(top_level);
    const std::string sub = lower(subtype);
    const auto& by_type = indexes().extensions_by_type;
    if (top != "*" && sub != "*") {
        const auto found = by_type.find(top + "/" + sub);
        return found == by_type.end() ? std::vector<std::string_view>{} : found->second;
    }
    std::vector<std::string_view> extensions;
    for (const auto& [type, its_extensions] : by_type) {
        if (top != "*" && top_level_of(type) != top) continue;
        for (const std::string_view extension : its_extensions)
            if (std::ranges::find(extensions, extension) == extensions.end()) extensions.push_back(extension);
    }
    return extensions;
}

}  // namespace kiv::lang::kiv::mime
