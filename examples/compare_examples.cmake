# Runs make_examples into OUT and compares each file with the one in
# EXPECTED; a song changed in make_examples.cpp without regenerating the
# files fails here.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${MAKER} ${OUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_examples failed")
endif()
foreach(name intro.pis effects.pis expression.pis examples.sb)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${EXPECTED}/${name}
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "examples/${name} is not what make_examples writes now: "
      "run make_examples examples/ and commit the files")
  endif()
endforeach()
