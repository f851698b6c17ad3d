# A short fuzzing run as a test, only where clang++-14 and its libFuzzer
# runtime are installed. It builds its own sanitized tree under this build dir.
find_program(TESSARY_FUZZ_CXX clang++-14)
if(TESSARY_FUZZ_CXX)
  execute_process(COMMAND ${TESSARY_FUZZ_CXX} -print-resource-dir
                  OUTPUT_VARIABLE fuzz_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(GLOB fuzz_runtime "${fuzz_resource_dir}/lib/linux/libclang_rt.fuzzer-*.a")
  if(fuzz_runtime)
    add_test(NAME fuzz/short_run COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run_fuzzers.sh 20)
    set_tests_properties(fuzz/short_run PROPERTIES TIMEOUT 900 LABELS slow
      ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz-build;FUZZ_SEED=1")
  endif()
endif()
