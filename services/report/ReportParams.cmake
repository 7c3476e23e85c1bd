# The parameter operations of the report service and their converters.
target_sources(qv_reportsvc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_Datasets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_ParamSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_GetParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_DependParams.cpp)

qv_test(reportsvc_params_test
  SOURCES uNexoIViewRestObj_Datasets_test.cpp
  DEPS qv_reportsvc qv_database_testproject)

qv_test(reportsvc_params_e2e_test
  SOURCES NexoIViewRest_params_e2e_test.cpp ${PROJECT_SOURCE_DIR}/apps/qvhost/HostProcess.cpp
  DEPS qv_database_testproject qv_metadata Poco::Net Poco::Foundation pugixml::pugixml nlohmann_json::nlohmann_json)
add_dependencies(reportsvc_params_e2e_test qvhost QvTestService NexoIViewRest)
target_compile_definitions(reportsvc_params_e2e_test PRIVATE
  QV_QVHOST_PATH="$<TARGET_FILE:qvhost>"
  QV_TEST_SERVICE_PATH="$<TARGET_FILE:QvTestService>"
  QV_NEXOIVIEW_PATH="$<TARGET_FILE:NexoIViewRest>"
  QV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
