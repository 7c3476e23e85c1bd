# The parameter operations of the report service and their converters.
target_sources(qv_reportsvc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_Datasets.cpp)

qv_test(reportsvc_params_test
  SOURCES uNexoIViewRestObj_Datasets_test.cpp
  DEPS qv_reportsvc qv_database_testproject)
