# The parameter choices of a report (GetParamChoices) and their tests.
target_sources(qv_reportsvc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_ParamChoices.cpp)
target_link_libraries(qv_reportsvc PUBLIC qv_report_lists)

qv_test(reportsvc_paramchoices_test
  SOURCES uNexoIViewRestObj_ParamChoices_test.cpp
  DEPS qv_reportsvc qv_database_testproject qv_metadata)
target_compile_definitions(reportsvc_paramchoices_test PRIVATE QV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
