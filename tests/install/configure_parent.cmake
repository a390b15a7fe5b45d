# Run by the subproject_configure test in script mode: a fresh configure
# of the parent project, which checks what it got.
file(REMOVE_RECURSE ${PARENT_BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PARENT_SOURCE} -B ${PARENT_BUILD} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQUOREL_SOURCE=${QUOREL_SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the parent project failed (${rc}):\n${out}\n${err}")
endif()
