// TupdateMgr: the step that installs the report database procedures on MS
// SQL and Oracle: the call log writer, SQL results as XML for choice lists,
// the report-structure check and the report pager. Each procedure text goes
// to the server as one raw command, so that its ":" and "@" stay the
// server's. None of them is granted beyond the project's own user, and no
// service calls them: the choice-list procedure runs whatever SQL it is given.
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Two parallel sets of server-side SQL, one for MS SQL and one for Oracle, are kept as constants,
// and the step at the end sends the set of the project's engine to the database text by text. The
// log writer heads both sets because the choice-list procedures name it. The MS SQL readers answer
// with plain result sets; the Oracle readers open cursors in OUT parameters, and two of them pass
// their XML through the work table QVIVIEW_STRUCTURE. The log writer takes the finishing time on
// entry and looks the user name up by session id, storing null when no connection has it.
const char* const kMsCreateLog = R"(CREATE PROCEDURE [SP_CreateLog]
  @ISessionid varchar(30), @Iservicename varchar(50), @Icalledon datetime,
  @Istructname varchar(10), @Irecordid varchar(30), @Iserviceresult varchar(200),
  @Idbtimetaken varchar(100)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @finished datetime;
  SET @finished = GETDATE();
  SET DATEFORMAT dmy;
  INSERT INTO quvexlog (sessionid, username, calledon, callfinished, structname, recordid,
    servicename, serviceresult, timetaken, dbtimetaken)
  SELECT @ISessionid, (SELECT TOP 1 username FROM connections WHERE sessionid = @ISessionid),
    @Icalledon, @finished, @Istructname, @Irecordid, @Iservicename, @Iserviceresult,
    DATEDIFF(ms, @Icalledon, @finished), @Idbtimetaken;
END)";

// A text that starts with select, after leading spaces and in any letter case, becomes a subquery
// assigned to @x, and sp_executesql hands the XML back through the output parameter. Because the
// FOR XML clause is appended to it, the query must not end in a semicolon or bring such a clause
// itself. Each record becomes a row element under response. No records give NULL, which would turn
// the whole concatenation into NULL, so ISNULL makes it an empty sqlresultset. Any other text, a
// query opening with a WITH clause included, is executed and answered with "done".
const char* const kMsGetChoices = R"(CREATE PROCEDURE [sp_getchoices]
  @Isql nvarchar(max), @IsessionID varchar(30)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @started datetime, @ended datetime, @res nvarchar(max), @xml nvarchar(max),
    @err varchar(50), @q nvarchar(max);
  SET @started = GETDATE();
  BEGIN TRY
    BEGIN TRANSACTION;
    IF LOWER(LEFT(LTRIM(@Isql), 6)) = 'select'
    BEGIN
      SET @q = N'SET @x = (' + @Isql + N' FOR XML PATH(''row''), ROOT(''response''), ELEMENTS)';
      EXEC sp_executesql @q, N'@x nvarchar(max) OUTPUT', @x = @xml OUTPUT;
      SET @res = N'<sqlresultset>' + ISNULL(@xml, N'') + N'</sqlresultset>';
    END
    ELSE
    BEGIN
      EXEC sp_executesql @Isql;
      SET @res = N'done';
    END
    SET @ended = GETDATE();
    EXEC SP_CreateLog @IsessionID, 'Fetching SQL result', @ended, NULL, '0', 'success',
      CAST(DATEDIFF(ss, @started, @ended) AS varchar(100));
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    SET @err = LEFT(ERROR_MESSAGE(), 50);
    SET @ended = GETDATE();
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    EXEC SP_CreateLog @IsessionID, 'Fetching SQL result', @ended, NULL, '0', @err,
      CAST(DATEDIFF(ss, @started, @ended) AS varchar(100));
    SET @res = N'<error>' + @err + N'</error>';
  END CATCH
  SELECT @res AS res;
END)";

// The props pieces are joined in blobno order. TYPE and value() read the joined text back, as
// plain FOR XML would leave its angle brackets as entities and the cast would find no elements.
// The checks go from the whole report down to single columns and the first hit wins; pos counts
// the siblings before a querycol, so the earliest offending column decides. A hit returns "false"
// with its reason and no structure. Otherwise the qvlanguage rows are written in by loops, because
// modify() changes one node per call; a loop ends when no node differs any more.
const char* const kMsIviewStructure = R"(CREATE PROCEDURE [sp_GetIviewStructure]
  @Iiviewname varchar(10), @ILanguage varchar(50)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @x xml, @hasParam varchar(5), @err varchar(50), @name nvarchar(100),
    @cap nvarchar(300), @hint nvarchar(300);
  SET @err = '';
  SET @x = CAST((SELECT CAST(props AS nvarchar(max)) FROM iviews WHERE name = @Iiviewname
    ORDER BY blobno FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)') AS xml);
  SET @hasParam = CASE WHEN @x.exist('/root/*[@cat="params"]') = 1 THEN 'true' ELSE 'false' END;
  IF @x.value('count(/root/*[@cat="sql"])', 'int') > 1 SET @err = 'Multiple SQL';
  ELSE IF @x.exist('/root/pivot') = 1 OR @x.exist('/root/pivotcol') = 1 SET @err = 'Pivot';
  ELSE IF @x.exist('/root/*[@cat="column"]') = 1 SET @err = 'Non query column';
  ELSE
    SELECT TOP 1 @err = e FROM (
      SELECT n.c.value('(for $i in . return count(../*[. << $i]))[1]', 'int') AS pos,
        CASE
          WHEN ISNULL(n.c.value('(a6/text())[1]', 'nvarchar(max)'), '') <> ''
            THEN 'Field expression'
          WHEN ISNULL(n.c.value('(a9/text())[1]', 'nvarchar(max)'), '')
            <> '[Arial,8,clBlack,,False,False,False,False]' THEN 'Column font details'
          WHEN ISNULL(n.c.value('(a12/text())[1]', 'nvarchar(max)'), '') <> 'clWindow'
            THEN 'Font color'
          WHEN ISNULL(n.c.value('(a22/text())[1]', 'nvarchar(max)'), '') <> ''
            THEN 'Conditional formatting'
        END AS e
      FROM @x.nodes('/root/*[@cat="querycol"]') AS n(c)) checks
    WHERE e IS NOT NULL ORDER BY pos;
  IF @err <> ''
  BEGIN
    SELECT 'false' AS Result, @hasParam AS HasParam, @err AS ErrorCode;
    RETURN;
  END
  DECLARE lng CURSOR LOCAL FAST_FORWARD FOR
    SELECT compname, ISNULL(compcaption, ''), ISNULL(comphint, '') FROM qvlanguage
    WHERE LOWER(sname) = LOWER('i' + @Iiviewname) AND LOWER(dispname) = LOWER(@ILanguage);
  OPEN lng;
  FETCH NEXT FROM lng INTO @name, @cap, @hint;
  WHILE @@FETCH_STATUS = 0
  BEGIN
    WHILE @x.exist('/root/comps/*[local-name() = sql:variable("@name")][not(@caption) or @caption != sql:variable("@cap")]') = 1
    BEGIN
      IF @x.exist('(/root/comps/*[local-name() = sql:variable("@name")][not(@caption) or @caption != sql:variable("@cap")])[1]/@caption') = 1
        SET @x.modify('replace value of ((/root/comps/*[local-name() = sql:variable("@name")][@caption != sql:variable("@cap")])[1]/@caption)[1] with sql:variable("@cap")');
      ELSE
        SET @x.modify('insert attribute caption {sql:variable("@cap")} into (/root/comps/*[local-name() = sql:variable("@name")][not(@caption)])[1]');
    END
    WHILE @x.exist('/root/comps/*[local-name() = sql:variable("@name")][not(@hint) or @hint != sql:variable("@hint")]') = 1
    BEGIN
      IF @x.exist('(/root/comps/*[local-name() = sql:variable("@name")][not(@hint) or @hint != sql:variable("@hint")])[1]/@hint') = 1
        SET @x.modify('replace value of ((/root/comps/*[local-name() = sql:variable("@name")][@hint != sql:variable("@hint")])[1]/@hint)[1] with sql:variable("@hint")');
      ELSE
        SET @x.modify('insert attribute hint {sql:variable("@hint")} into (/root/comps/*[local-name() = sql:variable("@name")][not(@hint)])[1]');
    END
    -- An empty caption leaves the column texts as they are.
    IF @cap <> ''
    BEGIN
    WHILE @x.exist('/root/*[local-name() = sql:variable("@name")][@cat = "querycol" or @cat = "column"]/a3[not(text())]') = 1
      SET @x.modify('insert text {sql:variable("@cap")} into (/root/*[local-name() = sql:variable("@name")][@cat = "querycol" or @cat = "column"]/a3[not(text())])[1]');
    WHILE @x.exist('/root/*[local-name() = sql:variable("@name")][@cat = "querycol" or @cat = "column"]/a3[text() != sql:variable("@cap")]') = 1
      SET @x.modify('replace value of (/root/*[local-name() = sql:variable("@name")][@cat = "querycol" or @cat = "column"]/a3[text() != sql:variable("@cap")]/text())[1] with sql:variable("@cap")');
    END
    FETCH NEXT FROM lng INTO @name, @cap, @hint;
  END
  CLOSE lng;
  DEALLOCATE lng;
  SELECT CAST(@x AS nvarchar(max)) AS Result, @hasParam AS HasParam, '' AS ErrorCode;
END)";

// The text is cut at the first "order by" after the first "from", because the sort has to move
// into row_number(). Table prefixes are dropped from the sort items, as the outer query sees only
// the columns of qvq: "order by a.id desc" becomes "id desc". The query must therefore bring an
// order by, on columns it selects. Page 2 of 10 rows gives rowno between 10*(2-1)+1 = 11 and 10*2
// = 20; with both numbers 0 all rows come back. The count follows as a second result set, for
// pages up to 1 and only when asked for.
const char* const kMsGetIview = R"(CREATE PROCEDURE [GetIview]
  @ISql varchar(max), @INoofRec int, @IpageNo int, @ICountFlag int
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @from int, @at int, @query varchar(max), @order varchar(max), @items varchar(max),
    @item varchar(max), @comma int, @dot int, @sql varchar(max);
  SET @from = CHARINDEX('from', LOWER(@ISql));
  SET @at = CASE WHEN @from > 0 THEN CHARINDEX('order by', LOWER(@ISql), @from) ELSE 0 END;
  SET @query = CASE WHEN @at > 0 THEN LEFT(@ISql, @at - 1) ELSE @ISql END;
  SET @order = CASE WHEN @at > 0 THEN LTRIM(RTRIM(SUBSTRING(@ISql, @at + 8, LEN(@ISql))))
    ELSE '' END;
  SET @items = '';
  WHILE LEN(@order) > 0
  BEGIN
    SET @comma = CHARINDEX(',', @order);
    SET @item = LTRIM(RTRIM(CASE WHEN @comma > 0 THEN LEFT(@order, @comma - 1) ELSE @order END));
    SET @order = CASE WHEN @comma > 0 THEN SUBSTRING(@order, @comma + 1, LEN(@order)) ELSE '' END;
    SET @dot = CHARINDEX('.', @item);
    IF @dot > 0 AND @dot < CHARINDEX(' ', @item + ' ')
      SET @item = SUBSTRING(@item, @dot + 1, LEN(@item));
    SET @items = @items + CASE WHEN @items = '' THEN '' ELSE ', ' END + @item;
  END
  SET @sql = 'select row_number() over (order by ' + @items + ') as rowno, '''' as qvrowtype, '
    + 'qvq.* from (' + @query + ') qvq';
  IF @INoofRec > 0 OR @IpageNo > 0
    SET @sql = 'select * from (' + @sql + ') qvp where rowno between '
      + CAST(@INoofRec * (@IpageNo - 1) + 1 AS varchar(20)) + ' and '
      + CAST(@INoofRec * @IpageNo AS varchar(20)) + ' order by rowno';
  ELSE
    SET @sql = @sql + ' order by ' + @items;
  EXEC (@sql);
  IF @ICountFlag = 1 AND @IpageNo <= 1
    EXEC ('select count(*) as IviewCount from (' + @query + ') qvc');
END)";

// The Oracle texts name their objects in "<schema>.".
const char* const kOraCreateLog = R"(CREATE OR REPLACE PROCEDURE <schema>.SP_CreateLog (
  ISessionid varchar2, Iservicename varchar2, Icalledon date, Istructname varchar2,
  Irecordid varchar2, Iserviceresult varchar2, Idbtimetaken varchar2)
AS
  vfinished date := sysdate;
  vuser varchar2(50);
BEGIN
  BEGIN
    SELECT username INTO vuser FROM connections WHERE sessionid = ISessionid AND rownum = 1;
  EXCEPTION
    WHEN NO_DATA_FOUND THEN vuser := NULL;
  END;
  INSERT INTO quvexlog (sessionid, username, calledon, callfinished, structname, recordid,
    servicename, serviceresult, timetaken, dbtimetaken)
  VALUES (ISessionid, vuser, Icalledon, vfinished, Istructname, Irecordid, Iservicename,
    Iserviceresult, vfinished - Icalledon, Idbtimetaken);
END;)";

// The XML of a select is parked in QVIVIEW_STRUCTURE under the session id and read back wrapped in
// sqlresultset. The delete before the insert matters: a row left from an earlier call would make
// SELECT INTO find two and raise an error. The cursor is opened on the local variable, so the
// parked row can be deleted afterwards. A select without rows yields no XML and is answered with
// one empty row element. On an error the ROLLBACK comes before the log call, so the log entry is
// not undone with the failed work, and the message comes back in an error element.
const char* const kOraGetChoices = R"(CREATE OR REPLACE PROCEDURE <schema>.SP_GETCHOICES (
  Isql varchar2, IsessionID varchar2, p_return_cur OUT SYS_REFCURSOR)
AUTHID CURRENT_USER
AS
  vstarted date := sysdate;
  vended date;
  vctx dbms_xmlgen.ctxHandle;
  vxml clob;
  vres clob;
  verr varchar2(1000);
  vwrote boolean := false;
BEGIN
  IF lower(substr(ltrim(Isql), 1, 6)) = 'select' THEN
    vctx := dbms_xmlgen.newContext(Isql);
    dbms_xmlgen.setRowSetTag(vctx, 'response');
    dbms_xmlgen.setRowTag(vctx, 'row');
    vxml := dbms_xmlgen.getXML(vctx);
    dbms_xmlgen.closeContext(vctx);
    IF vxml IS NOT NULL AND dbms_lob.getlength(vxml) > 0 THEN
      DELETE FROM QVIVIEW_STRUCTURE WHERE NAME = IsessionID;
      INSERT INTO QVIVIEW_STRUCTURE (NAME, XML) VALUES (IsessionID, vxml);
      COMMIT;
      vwrote := true;
      SELECT '<sqlresultset>' || XML || '</sqlresultset>' INTO vres
        FROM QVIVIEW_STRUCTURE WHERE NAME = IsessionID;
    ELSE
      vres := '<sqlresultset><response><row/></response></sqlresultset>';
    END IF;
  ELSE
    EXECUTE IMMEDIATE Isql;
    vres := 'done';
  END IF;
  vended := sysdate;
  SP_CreateLog(IsessionID, 'Fetching SQL result', vended, NULL, '0', 'success',
    to_char(vended - vstarted));
  COMMIT;
  OPEN p_return_cur FOR SELECT vres AS result FROM dual;
  IF vwrote THEN
    DELETE FROM QVIVIEW_STRUCTURE WHERE NAME = IsessionID;
    COMMIT;
  END IF;
EXCEPTION
  WHEN OTHERS THEN
    verr := substr(SQLERRM, 1, 1000);
    vended := sysdate;
    ROLLBACK;
    SP_CreateLog(IsessionID, 'Fetching SQL result', vended, NULL, '0', verr,
      to_char(vended - vstarted));
    COMMIT;
    OPEN p_return_cur FOR SELECT '<error>' || verr || '</error>' AS result FROM dual;
END;)";

// Hand-over place for XML between a procedure and its cursor, keyed by session id for choice lists
// and by the lower-case report name for structures. No key is declared, so both procedures delete
// by NAME before they insert. DT fills itself, as the inserts name only NAME and XML.
const char* const kOraStructureTable =
    "create table <schema>.QVIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE DEFAULT "
    "sysdate)";

// Same verdicts in the same order as the MS SQL text, found by walking the DOM. The helpers look
// at direct children only, and cat tests for an element first, since other nodes carry no
// attributes. A missing a9 or a12 passes here, and clwhite passes beside clwindow in any letter
// case; the MS SQL text counts a missing one as a difference. EXIT keeps the reason of the first
// offending column. Both ways out after the checks free the document, which would otherwise stay
// in session memory. The cursor is opened before the work row is deleted, as Oracle reads a query
// as of its opening.
const char* const kOraIviewStructure = R"(CREATE OR REPLACE PROCEDURE <schema>.sp_GetIviewStructure (
  Iiviewname varchar2, ILanguage varchar2, Ocur1 OUT SYS_REFCURSOR)
AS
  vname varchar2(50) := lower(Iiviewname);
  vtext clob := empty_clob();
  vdoc dbms_xmldom.DOMDocument;
  vroot dbms_xmldom.DOMNode;
  vkids dbms_xmldom.DOMNodeList;
  vnode dbms_xmldom.DOMNode;
  vcat varchar2(50);
  vhas varchar2(5) := 'false';
  verr varchar2(50);
  vsqls number := 0;
  vres clob;

  FUNCTION kid(p dbms_xmldom.DOMNode, tag varchar2) RETURN dbms_xmldom.DOMNode IS
    l dbms_xmldom.DOMNodeList := dbms_xmldom.getChildNodes(p);
    n dbms_xmldom.DOMNode;
  BEGIN
    FOR i IN 0 .. dbms_xmldom.getLength(l) - 1 LOOP
      n := dbms_xmldom.item(l, i);
      IF dbms_xmldom.getNodeName(n) = tag THEN RETURN n; END IF;
    END LOOP;
    RETURN NULL;
  END;

  FUNCTION kidtext(p dbms_xmldom.DOMNode, tag varchar2) RETURN varchar2 IS
    n dbms_xmldom.DOMNode := kid(p, tag);
    t dbms_xmldom.DOMNode;
  BEGIN
    IF dbms_xmldom.isNull(n) THEN RETURN NULL; END IF;
    t := dbms_xmldom.getFirstChild(n);
    IF dbms_xmldom.isNull(t) THEN RETURN NULL; END IF;
    RETURN dbms_xmldom.getNodeValue(t);
  END;

  FUNCTION cat(n dbms_xmldom.DOMNode) RETURN varchar2 IS
  BEGIN
    IF dbms_xmldom.getNodeType(n) <> dbms_xmldom.ELEMENT_NODE THEN RETURN NULL; END IF;
    RETURN dbms_xmldom.getAttribute(dbms_xmldom.makeElement(n), 'cat');
  END;
BEGIN
  FOR r IN (SELECT props FROM iviews WHERE lower(name) = vname ORDER BY blobno) LOOP
    vtext := vtext || to_clob(r.props);
  END LOOP;
  vdoc := dbms_xmldom.newDOMDocument(xmltype(vtext));
  vroot := dbms_xmldom.makeNode(dbms_xmldom.getDocumentElement(vdoc));
  vkids := dbms_xmldom.getChildNodes(vroot);
  FOR i IN 0 .. dbms_xmldom.getLength(vkids) - 1 LOOP
    vcat := cat(dbms_xmldom.item(vkids, i));
    IF vcat = 'params' THEN vhas := 'true'; END IF;
    IF vcat = 'sql' THEN vsqls := vsqls + 1; END IF;
  END LOOP;
  IF vsqls > 1 THEN verr := 'Multiple SQL'; END IF;
  IF verr IS NULL THEN
    FOR i IN 0 .. dbms_xmldom.getLength(vkids) - 1 LOOP
      IF dbms_xmldom.getNodeName(dbms_xmldom.item(vkids, i)) IN ('pivot', 'pivotcol') THEN
        verr := 'Pivot';
      END IF;
    END LOOP;
  END IF;
  IF verr IS NULL THEN
    FOR i IN 0 .. dbms_xmldom.getLength(vkids) - 1 LOOP
      IF cat(dbms_xmldom.item(vkids, i)) = 'column' THEN verr := 'Non query column'; END IF;
    END LOOP;
  END IF;
  IF verr IS NULL THEN
    FOR i IN 0 .. dbms_xmldom.getLength(vkids) - 1 LOOP
      vnode := dbms_xmldom.item(vkids, i);
      IF cat(vnode) = 'querycol' THEN
        IF kidtext(vnode, 'a6') IS NOT NULL THEN
          verr := 'Field expression';
        ELSIF NOT dbms_xmldom.isNull(kid(vnode, 'a9')) AND nvl(kidtext(vnode, 'a9'), '-')
            <> '[Arial,8,clBlack,,False,False,False,False]' THEN
          verr := 'Column font details';
        ELSIF NOT dbms_xmldom.isNull(kid(vnode, 'a12'))
            AND nvl(lower(kidtext(vnode, 'a12')), '-') NOT IN ('clwindow', 'clwhite') THEN
          verr := 'Font color';
        ELSIF kidtext(vnode, 'a22') IS NOT NULL THEN
          verr := 'Conditional formatting';
        END IF;
        EXIT WHEN verr IS NOT NULL;
      END IF;
    END LOOP;
  END IF;
  IF verr IS NOT NULL THEN
    dbms_xmldom.freeDocument(vdoc);
    OPEN Ocur1 FOR SELECT 'false' AS Result, vhas AS HasParam, verr AS ErrorCode FROM dual;
    RETURN;
  END IF;
  FOR l IN (SELECT compname, compcaption, comphint FROM qvlanguage
            WHERE lower(sname) = 'i' || vname AND lower(dispname) = lower(ILanguage)) LOOP
    DECLARE
      comps dbms_xmldom.DOMNode := kid(vroot, 'comps');
      list dbms_xmldom.DOMNodeList;
      n dbms_xmldom.DOMNode;
      a3 dbms_xmldom.DOMNode;
      t dbms_xmldom.DOMNode;
    BEGIN
      IF NOT dbms_xmldom.isNull(comps) THEN
        list := dbms_xmldom.getChildNodes(comps);
        FOR i IN 0 .. dbms_xmldom.getLength(list) - 1 LOOP
          n := dbms_xmldom.item(list, i);
          IF dbms_xmldom.getNodeName(n) = l.compname
              AND dbms_xmldom.getNodeType(n) = dbms_xmldom.ELEMENT_NODE THEN
            dbms_xmldom.setAttribute(dbms_xmldom.makeElement(n), 'caption', l.compcaption);
            dbms_xmldom.setAttribute(dbms_xmldom.makeElement(n), 'hint', l.comphint);
          END IF;
        END LOOP;
      END IF;
      FOR i IN 0 .. dbms_xmldom.getLength(vkids) - 1 LOOP
        n := dbms_xmldom.item(vkids, i);
        IF dbms_xmldom.getNodeName(n) = l.compname AND cat(n) IN ('querycol', 'column') THEN
          a3 := kid(n, 'a3');
          IF NOT dbms_xmldom.isNull(a3) THEN
            t := dbms_xmldom.getFirstChild(a3);
            IF dbms_xmldom.isNull(t) THEN
              t := dbms_xmldom.appendChild(a3, dbms_xmldom.makeNode(
                dbms_xmldom.createTextNode(vdoc, l.compcaption)));
            ELSE
              dbms_xmldom.setNodeValue(t, l.compcaption);
            END IF;
          END IF;
        END IF;
      END LOOP;
    END;
  END LOOP;
  dbms_lob.createtemporary(vres, true);
  dbms_xmldom.writeToClob(vdoc, vres);
  dbms_xmldom.freeDocument(vdoc);
  DELETE FROM QVIVIEW_STRUCTURE WHERE NAME = vname;
  INSERT INTO QVIVIEW_STRUCTURE (NAME, XML) VALUES (vname, vres);
  COMMIT;
  OPEN Ocur1 FOR SELECT XML AS Result, vhas AS HasParam, '' AS ErrorCode
    FROM QVIVIEW_STRUCTURE WHERE NAME = vname;
  DELETE FROM QVIVIEW_STRUCTURE WHERE NAME = vname;
  COMMIT;
END;)";

// No order by has to be split off here: the query stays whole in the innermost select, and rownum
// numbers its rows in the order they come out. The range is tested one level further out, because
// a rownum condition such as "> 10" beside the numbering itself would never let a first row
// through. Page 2 of 10 rows binds 10 and 20 and returns rows 11 to 20. The count cursor is opened
// on each call and holds 0 unless the flag is 1 and the page is 1, so 0 may simply mean that
// nothing was counted.
const char* const kOraGetIview = R"(CREATE OR REPLACE PROCEDURE <schema>.GetIview (
  ISql varchar2, INoofRec number, IpageNo number, ICountFlag number,
  OResult OUT SYS_REFCURSOR, OIviewCount OUT SYS_REFCURSOR)
AS
  vcount number := 0;
BEGIN
  IF ICountFlag = 1 AND IpageNo = 1 THEN
    EXECUTE IMMEDIATE 'select count(*) from (' || ISql || ')' INTO vcount;
  END IF;
  OPEN OIviewCount FOR SELECT vcount AS IviewCount FROM dual;
  IF INoofRec > 0 AND IpageNo > 0 THEN
    OPEN OResult FOR 'select * from (select rownum as Rowno, '''' as qvrowtype, qvq.* from ('
      || ISql || ') qvq) where Rowno > :lo and Rowno <= :hi'
      USING INoofRec * (IpageNo - 1), INoofRec * IpageNo;
  ELSE
    OPEN OResult FOR 'select rownum as Rowno, '''' as qvrowtype, qvq.* from (' || ISql || ') qvq';
  END IF;
END;)";

// A procedure text: a create whose text names a procedure. Every other text
// (the work table) goes through the provider.
bool IsProcedureText(const std::string& text) {
  // Lower case makes "CREATE OR REPLACE PROCEDURE" and "create table" comparable. A text shorter
  // than seven characters just compares unequal, as compare stops at its end.
  const std::string lower = LowerCase(Trim(text));
  return lower.compare(0, 7, "create ") == 0 && lower.find("procedure") != std::string::npos;
}

}  // namespace

// Picks the texts by engine and runs them in list order. On an engine that is neither MS SQL nor
// Oracle the list stays empty and nothing is sent. Keep SP_CreateLog at the head: Oracle resolves
// the call to it when it compiles the choice-list procedure, which it can do only if the log
// writer is already there.
void TupdateMgr::AddStructureForPerfIViewChanges() {
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  std::vector<std::string> texts;
  if (step.IsMsSql()) {
    texts = {kMsCreateLog, kMsGetChoices, kMsIviewStructure, kMsGetIview};
  } else if (step.IsOracle()) {
    // The Oracle constants serve any project because the schema goes in only now: for a schema
    // abc, "<schema>.GetIview" becomes "abc.GetIview". The MS SQL texts name no schema, so the
    // server puts their procedures into the default schema of the connected user.
    const std::string schema = ProjectSchema();
    for (const char* text :
         {kOraCreateLog, kOraGetChoices, kOraStructureTable, kOraIviewStructure, kOraGetIview})
      texts.push_back(TGeneralFunctions::FindAndReplace(text, "<schema>", schema));
  }
  for (const std::string& text : texts) {
    // Of all the texts only the Oracle work table goes through the provider. That create and the
    // MS SQL ones are refused by the server where the object already exists, while "create or
    // replace" puts the new text in its place. When Run returns false the text is not traced here
    // and the loop moves on, so one refused text does not keep the later ones from being tried.
    if (step.Run(text, TTraceForm::Error, IsProcedureText(text) ? TRunVia::Raw : TRunVia::Provider)) {
      Trace("");
      // The whole text is traced after it ran, set off by empty lines because it spans many lines
      // itself. For Oracle it is the text with the schema filled in, as the server received it.
      Trace(text);
      Trace("");
    }
  }
}

}  // namespace qv
