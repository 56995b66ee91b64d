# The fuzzing build's instrumentation: coverage for libFuzzer (its driver is
# linked into the fuzz targets only), AddressSanitizer, and
# UndefinedBehaviorSanitizer stopping at its first report. Our CMakeLists.txt
# includes it with DUNERISE_FUZZ; scripts/build-fuzz-deps.sh injects it into
# the libraries it builds for the fuzzing build (CMAKE_PROJECT_INCLUDE), so
# that their code is instrumented alike.
add_compile_options(-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
