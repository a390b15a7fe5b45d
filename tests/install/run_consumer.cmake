# Run by the install_consumer test in script mode: install, configure,
# build, run. Every step must succeed.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok\n${out}")
endfunction()

if(NOT CONFIG)
  set(CONFIG Release)
endif()
set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${QUOREL_BUILD_DIR} --prefix ${prefix}
         --config ${CONFIG})
# Test hooks and the libraries' own details stay out of the install.
file(GLOB_RECURSE internal RELATIVE ${prefix} ${prefix}/include/*_internal.h ${prefix}/include/*_testing.h)
if(internal)
  message(FATAL_ERROR "internal headers installed: ${internal}")
endif()

# The mmCIF target as a user would have it: gzipped.
find_program(GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${WORK_DIR})
set(target_gz ${WORK_DIR}/example_target.cif.gz)
execute_process(COMMAND ${GZIP} -9 -n -c ${TARGET_CIF} OUTPUT_FILE ${target_gz} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed (${rc})")
endif()

run_step("configure consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${build}
         -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CONFIG}
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
         -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DQUOREL_INCLUDE_DIR=${prefix}/include)
run_step("build consumer" ${CMAKE_COMMAND} --build ${build} --config ${CONFIG} --parallel 2)

foreach(program quorel_consumer quorel_engine_consumer)
  find_program(${program}_path ${program} PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
endforeach()
run_step("run the toolkit consumer" ${quorel_consumer_path} ${STRUCTURE} ${prefix}/dat/ResAtom.inp)
run_step("run the engine consumer" ${quorel_engine_consumer_path} ${prefix}/share/quorel/ResAtom.inp
         ${target_gz} ${TARGET_PDB} ${REFERENCE})
