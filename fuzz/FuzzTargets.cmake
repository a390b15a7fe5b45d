# The fuzz targets and the library each one exercises, shared by the
# libFuzzer build (fuzz/) and the corpus replay test (tests/fuzz/).
set(QUOREL_FUZZ_TARGETS readpdb readpdb_plain charmmpdb readres readtop readpar nw run batch mmcif gzip pathlist report_json)
set(QUOREL_FUZZ_LIB_readpdb quorel_pdb)
set(QUOREL_FUZZ_LIB_readpdb_plain quorel_pdb)
set(QUOREL_FUZZ_LIB_charmmpdb quorel_pdb)
set(QUOREL_FUZZ_LIB_readres quorel_model)
set(QUOREL_FUZZ_LIB_readtop quorel_forcefield)
set(QUOREL_FUZZ_LIB_readpar quorel_forcefield)
set(QUOREL_FUZZ_LIB_nw quorel_align)
set(QUOREL_FUZZ_LIB_run quorel_driver)
set(QUOREL_FUZZ_LIB_batch quorel_batch)
set(QUOREL_FUZZ_LIB_mmcif quorel_formats)
set(QUOREL_FUZZ_LIB_gzip quorel_formats)
set(QUOREL_FUZZ_LIB_report_json quorel_report)
set(QUOREL_FUZZ_LIB_pathlist quorel_batch)
set(QUOREL_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# The shared helpers of the targets, as a static library named name: with
# the oracles, the console program's stages written again on the toolkit.
function(quorel_fuzz_support name)
  add_library(${name} STATIC ${QUOREL_FUZZ_DIR}/fuzz_support.cpp ${QUOREL_FUZZ_DIR}/walk.cpp
              ${QUOREL_FUZZ_DIR}/fitstage.cpp)
  target_include_directories(${name} PUBLIC ${QUOREL_FUZZ_DIR})
  target_link_libraries(${name} PUBLIC quorel_model PRIVATE quorel_options)
  target_compile_definitions(${name} PUBLIC
    QUOREL_FUZZ_DICTIONARY="${PROJECT_SOURCE_DIR}/dat/ResAtom.inp")
endfunction()
