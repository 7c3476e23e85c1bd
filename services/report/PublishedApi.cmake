# The published report API: its frame, GetReport and GetReportParams, the
# unit tests of its checks and its end-to-end tests.
target_sources(qv_reportsvc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/uPublishedApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_PubApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_GetReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uNexoIViewRestObj_GetReportParams.cpp)

qv_test(reportsvc_pubapi_test
  SOURCES uPublishedApi_test.cpp
  DEPS qv_reportsvc qv_database_testproject)
qv_test(reportsvc_pubapi_e2e_test
  SOURCES NexoIViewRest_pubapi_e2e_test.cpp ${PROJECT_SOURCE_DIR}/apps/qvhost/HostProcess.cpp
  DEPS qv_database_testproject qv_metadata qv_session Poco::Net Poco::Foundation pugixml::pugixml nlohmann_json::nlohmann_json)
add_dependencies(reportsvc_pubapi_e2e_test qvhost QvTestService NexoIViewRest)
target_compile_definitions(reportsvc_pubapi_e2e_test PRIVATE
  QV_QVHOST_PATH="$<TARGET_FILE:qvhost>"
  QV_TEST_SERVICE_PATH="$<TARGET_FILE:QvTestService>"
  QV_NEXOIVIEW_PATH="$<TARGET_FILE:NexoIViewRest>"
  QV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
