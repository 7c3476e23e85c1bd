{commandstart}
<reportstart>
#27 #64
<pagestart>
#27 #69
<pageend>
#27 #70
{commandend}
{linesperpage 16}
{PHStart}
LEDGER {docno   } {party-}
{PHEnd}
{PFStart}
-- continued --
{PFEnd}
{pageno}
{TableStart}
{item  } {qty } {amount  }
{TableEnd}
Signed {party-}
