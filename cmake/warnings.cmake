# Every target of the project gets these through kiv_warnings().
add_library(kiv_warnings INTERFACE)
target_compile_options(kiv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wmissing-declarations
  # g++ 12 reports std::variant moves as maybe-uninitialized at -O2.
  -Wno-maybe-uninitialized
  $<$<BOOL:${KIV_WERROR}>:-Werror>)
