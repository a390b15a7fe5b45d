# Run by the browser_tests_optional test in script mode: configures this
# source tree afresh with the browser pointed at a path that does not
# exist, as on a machine without it. The browser tests must then be left
# out with a message, and be a configure error once required.
function(configure_without_browser out_rc out_text)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${QUOREL_SOURCE} -B ${WORK_DIR} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQUOREL_CHROMIUM=${WORK_DIR}/missing/chromium
                          ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

configure_without_browser(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without a browser failed (${rc}):\n${text}")
endif()
if(NOT text MATCHES "Browser tests skipped, not found: QUOREL_CHROMIUM")
  message(FATAL_ERROR "no message that the browser tests are skipped:\n${text}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${WORK_DIR} OUTPUT_VARIABLE tests)
if(tests MATCHES "report_browser" OR NOT tests MATCHES "install_consumer")
  message(FATAL_ERROR "wrong tests registered without a browser:\n${tests}")
endif()

configure_without_browser(rc text -DQUOREL_REQUIRE_BROWSER_TESTS=ON)
if(rc EQUAL 0 OR NOT text MATCHES "browser tests required")
  message(FATAL_ERROR "required browser tests configured without a browser (${rc}):\n${text}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
