#include "services/report/uReportRunRows.h"

#include <gtest/gtest.h>

#include "metadata/uXmlText.h"

namespace qv {
namespace {

TEST(ReportRunRows, HeadRowAndDataRowsJoinTheRunsOwnRowsInOrder) {
  const auto answer = qv::Json::parse(R"({"headrow":{
      "pivotghead":{"head":{"sn":"1","snno":"1","ghead":"Sales","en":"2","enno":"2"}},
      "rowno":{"hide":"false"},"qvrowtype":{"hide":"true","width":"80","type":"c"},
      "region":{"region":"Region","hide":"false","width":"80","type":"c"},
      "amount":{"amount":"Amount","hide":"false","width":"60","type":"n"},
      "reccount":"4"},
    "row":[{"rowno":"2","region":"North","amount":"5.00"},{"rowno":"4","amount":"7.00"}]})");
  pugi::xml_document data;
  ASSERT_TRUE(data.load_string("<data><row><rowno>1</rowno><qvrowtype>subhead</qvrowtype></row>"
                               "<row><rowno>3</rowno><qvrowtype>stot</qvrowtype></row></data>"));
  AddJsonRunRows(answer, data.document_element());
  EXPECT_EQ(XmlText(data.document_element()),
            "<data><headrow reccount=\"4\"><pivotghead><head snno=\"1\" enno=\"2\"><sn>1</sn><ghead>Sales</ghead>"
            "<en>2</en></head></pivotghead><rowno hide=\"false\"/><qvrowtype hide=\"true\" width=\"80\" type=\"c\"/>"
            "<region hide=\"false\" width=\"80\" type=\"c\">Region</region>"
            "<amount hide=\"false\" width=\"60\" type=\"n\">Amount</amount></headrow>"
            "<row><rowno>1</rowno><qvrowtype>subhead</qvrowtype></row>"
            "<row><rowno>2</rowno><qvrowtype/><region>North</region><amount>5.00</amount></row>"
            "<row><rowno>3</rowno><qvrowtype>stot</qvrowtype></row>"
            "<row><rowno>4</rowno><qvrowtype/><region/><amount>7.00</amount></row></data>");
  // A document with its head row already is left as it is.
  const std::string once = XmlText(data.document_element());
  AddJsonRunRows(answer, data.document_element());
  EXPECT_EQ(XmlText(data.document_element()), once);
}

}  // namespace
}  // namespace qv
