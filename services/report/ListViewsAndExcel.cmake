# The list-view SQL rewriting, the parameter-choice SQL and the workbook writer
# of the report service.
qv_library(qv_report_lists
  SOURCES uListViewSql.cpp uParamChoicesSql.cpp uSaveAsXL.cpp
  DEPS qv_database qv_foundation pugixml::pugixml
  PRIVATE_DEPS PkgConfig::XLSXWRITER)

qv_test(qv_report_lists_test
  SOURCES uListViewSql_test.cpp uParamChoicesSql_test.cpp uSaveAsXL_test.cpp
  DEPS qv_report_lists qv_database_testproject PkgConfig::LIBZIP)
