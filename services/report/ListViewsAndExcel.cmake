# The list-view SQL rewriting, the parameter-choice SQL and the workbook writer
# of the report service.
qv_library(qv_report_lists
  SOURCES uListViewSql.cpp uParamChoicesSql.cpp uSaveAsXL.cpp
  DEPS qv_database qv_foundation pugixml::pugixml
  PRIVATE_DEPS PkgConfig::XLSXWRITER)

qv_test(qv_report_lists_test
  SOURCES uListViewSql_test.cpp uParamChoicesSql_test.cpp uSaveAsXL_test.cpp
  DEPS qv_report_lists qv_database_testproject PkgConfig::LIBZIP)

# The list operations and the Excel export of the worker, built on the library above.
target_sources(qv_reportsvc PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/uNexoIViewRestObj_ListView.cpp ${CMAKE_CURRENT_SOURCE_DIR}/uNexoIViewRestObj_LViewXml.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uNexoIViewRestObj_SaveAsExcel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/uReportRunRows.cpp)
target_link_libraries(qv_reportsvc PUBLIC qv_report_lists qv_structure)

qv_test(reportsvc_lists_e2e_test
  SOURCES NexoIViewRest_lists_e2e_test.cpp ${PROJECT_SOURCE_DIR}/apps/qvhost/HostProcess.cpp
  DEPS qv_reportsvc qv_database_testproject qv_metadata Poco::Net Poco::Foundation pugixml::pugixml
       nlohmann_json::nlohmann_json PkgConfig::LIBZIP)
add_dependencies(reportsvc_lists_e2e_test qvhost QvTestService NexoIViewRest)
target_compile_definitions(reportsvc_lists_e2e_test PRIVATE
  QV_QVHOST_PATH="$<TARGET_FILE:qvhost>"
  QV_TEST_SERVICE_PATH="$<TARGET_FILE:QvTestService>"
  QV_NEXOIVIEW_PATH="$<TARGET_FILE:NexoIViewRest>"
  QV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")

qv_test(reportsvc_runrows_test SOURCES uReportRunRows_test.cpp DEPS qv_reportsvc)
