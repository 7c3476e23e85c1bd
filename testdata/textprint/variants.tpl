Text before
<commands>
<ps>
#27 #64
</ps>
<rs>
#27 #69
</rs>
</commands>
<ph>
INVOICE {docno     }
First line {sql1.descr  } at {price   }
</ph>
</PH>
<rh>
Remark: {remark    }
</rh>
<table name=Items source=dc2>
<th>
Item         Qty
</th>
<td>
{item       } {qty   } {lineamt }
</td>
<tf>
Total {#lineamt   }
</tf>
</table>
<pf>
Footer {nosuch}
</pf>
<rf>
End
</rf>
