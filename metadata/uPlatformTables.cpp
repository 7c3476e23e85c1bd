/*
 * Decides whether a name is the platform's by a binary search in a constant array. The name is
 * first brought to the form the entries have: the part after its last dot, trimmed and in lower
 * case. The search needs the entries in ascending byte order, where "_" comes before the
 * lower-case letters, so "qvp_vp" stands before "qvpagedetail". A new entry goes to its sorted
 * place and the array's size grows with it: too small a size does not compile, too large a one
 * leaves empty views at the end and breaks the order.
 */
#include "metadata/uPlatformTables.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/uStrUtils.h"

namespace qv {

namespace {

// Sorted, lower-cased: the tables and views of the platform scripts
// (testdata/schema/platform_postgres.sql and platform_mysql.sql).
constexpr std::array<std::string_view, 181> kPlatformTables = {
    "connectinfo", "connectnoseq", "coretstructdtls", "coretstructdtlsauto", "coretstructhdr", "direrolink",
    "doccoldef", "dwb_iviewadvsubtotal", "dwb_iviewbuttons", "dwb_iviewcformat", "dwb_iviewcformatdtl",
    "dwb_iviewcols", "dwb_iviewcolsmerge", "dwb_iviewcomps", "dwb_iviewhyplink", "dwb_iviewhypparval",
    "dwb_iviewmain", "dwb_iviewparams", "dwb_iviews", "dwb_iviewscripts", "dwb_iviewsql", "dwb_iviewsubtotals",
    "dwb_iviewsubtotalshdrs", "emaildef", "executeapidef", "fillgriddef", "images", "iviewbuttons", "iviewcols",
    "iviewcomps", "iviewhyplink", "iviewhypparval", "iviewmain", "iviewparams", "iviews", "iviewsql",
    "iviewsubtotals", "lviews", "outbound", "pdfimage", "pdfprops", "printprops", "prints", "printsexpr",
    "publishprops", "quvexlog", "quvexreports", "qv_configure_fast_prints", "qv_layoutdesign",
    "qv_mobilenotify", "qv_widget", "qvaction", "qvactivetaskdata", "qvactivetaskparams", "qvactivetasks",
    "qvactivetaskstatus", "qvamend", "qvapijobdetails", "qvattachworkflow", "qvaudit", "qvautoprints",
    "qvcalclocks", "qvconfigdata", "qvconstraints", "qvcustomviews", "qvdef_newfield", "qvdelegatedtasks",
    "qvdelegateusers", "qvdsignconfig", "qvdsignmail", "qvdsigntrans", "qverrorlog", "qvfastdocs", "qvfastlink",
    "qvformnotify", "qviconmenu", "qvlangsource", "qvlanguage", "qvmaudit", "qvmconnections", "qvmessage",
    "qvmessage_archive", "qvmtranscontrol", "qvmwslog", "qvmyviews", "qvomnilensdet", "qvoutqueues",
    "qvp__appmgrms1", "qvp__appmgrss1", "qvp_appmgr", "qvp_bulkapproval", "qvp_cards", "qvp_customtypes",
    "qvp_mailjobs", "qvp_smartviews_config", "qvp_transcheck", "qvp_versionchangedetails", "qvp_versionchanges",
    "qvp_versions", "qvp_vp", "qvpagedetail", "qvpages", "qvpdc", "qvpdef_dc", "qvpdef_fillgrid",
    "qvpdef_fillgriddtl", "qvpdef_genmap", "qvpdef_genmapdtl", "qvpdef_genmaprowctrl", "qvpdef_jobs",
    "qvpdef_language", "qvpdef_mdmap", "qvpdef_peg_actor", "qvpdef_peg_grpfilter", "qvpdef_peg_processmaster",
    "qvpdef_qvvars", "qvpdef_script", "qvpdef_toolbar", "qvpdef_toolbar_buttons", "qvpdef_toolbar_groups",
    "qvpdef_tstruct", "qvpdef_tstructfdtl", "qvpdef_tstructudtl", "qvpexchange", "qvpfgdtl", "qvpfillgrid",
    "qvpflds", "qvpformlbls", "qvpgenmapdtl", "qvpgenmaps", "qvpmdmaps", "qvppopdc", "qvprinting",
    "qvprintjobs", "qvprocessdef", "qvprocessdefv2", "qvprocessdefv2_escalation", "qvprocessdefv2_reminder",
    "qvprops", "qvpstructconfig", "qvptree", "qvptstructs", "qvquicklinks", "qvrelations", "qvreportjobs",
    "qvrequest", "qvresponse", "qvscheduler", "qvschema", "qvscripts", "qvsms", "qvsql_perf", "qvtasks",
    "qvtempuserfields", "qvtoolbar", "qvtranscontrol", "qvuseraccess", "qvusergroups", "qvuserlevelgroups",
    "qvuserprofile", "qvuserprofileimage", "qvusers", "qvuserspwdpolicy", "qvworkflow", "qvworkflowmail",
    "recvpkts", "searchdef", "sendpkts", "sequence", "templates", "transdefmaster", "tstruct_mst_details",
    "tstructs", "usersequence", "v_fillgrid", "v_genmap", "vw_dc", "vw_field_informations", "vw_mdmap",
    "vw_tstructs", "zoririzavade",
};

}  // namespace

bool IsPlatformTable(std::string_view table) {
  // The last dot counts, so any number of qualifiers is dropped: "demo.qvusers" has its dot at 4
  // and leaves "qvusers".
  const size_t dot = table.rfind('.');
  // The cut comes before the trim, so blanks behind the dot go too. For "demo." substr starts
  // exactly at the end, which is allowed and gives an empty name; no entry is empty, so the answer
  // is false.
  const std::string name = LowerCase(Trim(std::string(dot == std::string_view::npos ? table : table.substr(dot + 1))));
  // Compares whole names, so "qvuser" does not match "qvusers". The view points into name, which
  // outlives the search.
  return std::binary_search(kPlatformTables.begin(), kPlatformTables.end(), std::string_view(name));
}

}  // namespace qv
