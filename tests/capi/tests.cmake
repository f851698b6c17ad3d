# The C interface from outside C++: a strict C99 program and Python's ctypes,
# both on the build tree's shared library.
set(TESSARY_CAPI_SAMPLE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/jpeg/baseline_420_q75.jpg)
add_test(NAME capi/c_program
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/capi/run_c_program.sh $<TARGET_FILE_DIR:tessary_shared>
    ${CMAKE_CURRENT_BINARY_DIR}/capi-c-program ${TESSARY_CAPI_SAMPLE})
set_tests_properties(capi/c_program PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

find_program(TESSARY_CAPI_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TESSARY_CAPI_PYTHON)
  find_program(TESSARY_CAPI_PYTHON python3)
endif()
if(TESSARY_CAPI_PYTHON)
  add_test(NAME capi/ctypes
    COMMAND ${TESSARY_CAPI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/capi/ctypes_roundtrip.py
      $<TARGET_SONAME_FILE:tessary_shared> ${TESSARY_CAPI_SAMPLE})
  set_tests_properties(capi/ctypes PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1 TIMEOUT 120)
endif()
