# Copies the seed workbooks, whole compound files from every folder below SEEDS, into a fresh corpus
# folder (the seeds stay untouched) and runs the fuzzer a fixed number of times with a fixed seed.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS} ${ARTIFACTS})
file(GLOB_RECURSE seeds RELATIVE ${SEEDS} ${SEEDS}/*.xls)
foreach(seed IN LISTS seeds)
  file(SIZE ${SEEDS}/${seed} size)
  if(size LESS 1048576)
    string(REPLACE "/" "_" name ${seed})
    configure_file(${SEEDS}/${seed} ${CORPUS}/${name} COPYONLY)
  endif()
endforeach()
execute_process(COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -max_len=1048576 -artifact_prefix=${ARTIFACTS} ${CORPUS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzz_xls_reader failed (${result}); inputs in ${ARTIFACTS}")
endif()
