# Instrumentation for the fuzz build: every library the targets link is built
# with coverage feedback for libFuzzer and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so a fault deep inside the system stops the run.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORVANE_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
