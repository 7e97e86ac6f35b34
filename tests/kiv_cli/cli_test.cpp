#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string output;
};

Outcome run_kiv(const std::string& arguments) {
    const std::string command = std::string(KIV_EXE) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    const int status = pclose(pipe.release());
    return {WEXITSTATUS(status), output};
}

TEST(Cli, VersionPrintsTheProgramVersion) {
    const Outcome outcome = run_kiv("version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, std::string("kiv ") + KIV_VERSION + "\n");
}

TEST(Cli, CommandsNotBuiltYetSayso) {
    for (const char* arguments : {"dev", "run x.kiv < /dev/null"}) {
        const Outcome outcome = run_kiv(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments;
        EXPECT_NE(outcome.output.find("is not available yet"), std::string::npos) << arguments;
    }
}

}  // namespace
