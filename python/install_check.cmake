# Installs the python component of BUILD_DIR under a scratch prefix and
# imports the package from there, away from the build tree.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component python
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${INSTALL_DIR} PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} -c "import sys, tessary, tessary.cluster; assert tessary.__file__.startswith(sys.argv[1]), tessary.__file__; assert tessary.decompress(tessary.compress(open(sys.argv[2], 'rb').read())) == open(sys.argv[2], 'rb').read()"
    ${prefix} ${SAMPLE}
  WORKING_DIRECTORY ${prefix}
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${prefix})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed package does not work: ${status}")
endif()
