# The Debian packages, built, checked by lintian and installed into a fresh
# root. Slow: a whole build and a root from Debian's mirror.
add_test(NAME package/debian
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/debian/run_package_test.sh ${CMAKE_CURRENT_BINARY_DIR}/package-test)
set_tests_properties(package/debian PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS slow)
