# Configures the small project for one case. EXPECT empty: it must configure;
# otherwise it must fail with EXPECT in its output.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCHECK_MODULE=${CHECK_MODULE} -DCASE=${CASE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "case ${CASE}: the allowed links were refused:\n${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${CASE}: configured although a link breaks the layering")
  endif()
  string(FIND "${output}" "${EXPECT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${CASE}: failed without naming the link '${EXPECT}':\n${output}")
  endif()
endif()
