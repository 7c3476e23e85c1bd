-- Tables of the business-calculation tests: stock ledger, bill-of-materials
-- trees and requests, planning input and output, API job rows, calculation locks.
CREATE TABLE stockvalue (stockvalueid NUMERIC(16), itemid NUMERIC(16), sitemid NUMERIC(16), docdate DATETIME, doctime VARCHAR(10), plusorminus VARCHAR(1), qty NUMERIC(15,4), stockvalue NUMERIC(15,4), sourceid NUMERIC(16), locid NUMERIC(16), compid NUMERIC(16), branchid NUMERIC(16), batchid NUMERIC(16), cancel VARCHAR(1));
CREATE TABLE bomsource (parentid NUMERIC(16), childid NUMERIC(16), qty NUMERIC(15,4), hasbom NUMERIC(1), effectivedate DATETIME, rstatus VARCHAR(1));
CREATE TABLE createbom (itemid NUMERIC(16), bomaction VARCHAR(10));
CREATE TABLE bomtree (orderno NUMERIC(10), parentid NUMERIC(16), childid NUMERIC(16), bomid NUMERIC(16), parentqty NUMERIC(15,4), childqty NUMERIC(15,4), levelno NUMERIC(5), effectivedate DATETIME, rstatus VARCHAR(1), hasbom NUMERIC(1));
CREATE TABLE bomtemp (orderno NUMERIC(10), parentid NUMERIC(16), childid NUMERIC(16), bomid NUMERIC(16), parentqty NUMERIC(15,4), childqty NUMERIC(15,4), levelno NUMERIC(5), effectivedate DATETIME, rstatus VARCHAR(1), hasbom NUMERIC(1));
CREATE TABLE applyrevisions (parentid NUMERIC(16), bomid NUMERIC(16));
CREATE TABLE prepbom (orderno NUMERIC(10), parentid NUMERIC(16), childid NUMERIC(16), bomid NUMERIC(16), parentqty NUMERIC(15,4), childqty NUMERIC(15,4), levelno NUMERIC(5), effectivedate DATETIME, rstatus VARCHAR(1), hasbom NUMERIC(1), connectno NUMERIC(5));
CREATE TABLE demand (demanddate DATETIME, demandqty NUMERIC(15,4), itemid NUMERIC(16));
CREATE TABLE bommaster (bomid NUMERIC(16), itemid NUMERIC(16));
CREATE TABLE mrptree (bomid NUMERIC(16), mtreeid NUMERIC(10), itemid NUMERIC(16), bomqty NUMERIC(15,4), leadtime NUMERIC(5), mlevel NUMERIC(5), bomtreeid NUMERIC(16));
CREATE TABLE schrec (itemid NUMERIC(16), recqty NUMERIC(15,4), issqty NUMERIC(15,4), recdate DATETIME);
CREATE TABLE itemmaster (itemmasterid NUMERIC(16), safetystock NUMERIC(15,4), lotsize NUMERIC(15,4));
CREATE TABLE mrptable (mrptableid NUMERIC(10), itemid NUMERIC(16), bomqty NUMERIC(15,4), bomtreeid NUMERIC(16), reqdate DATETIME, plandate DATETIME, demandqty NUMERIC(15,4), mlevel NUMERIC(5), finalqty NUMERIC(15,4), avlqty NUMERIC(15,4), actualqty NUMERIC(15,4));
