Quvex text invoice
<commands>
<ps>
#27 #64
#27  M
</ps>
<rs>
#27 #69
</rs>
<re>
#27 #70
</re>
</commands>
<PH>
INVOICE {docno     }  Date {docdate   }
Customer {custname       }
</ph>
  <rh>
Remark: {remark        } (see above)
</rh>
<table name="items" source=DC2>
<th>
Item         Qty        Amount
</th>
<td>
{item       } {qty   } {lineamt }
</td>
<tf>
Total carried   {#lineamt    }
</tf>
</table>
<table source= sql1 name=lines>
<td>
{descr     } {price  } {amount  } {bigno} {ldate     }
</td>
</table>
<pf>
Amount due {amount      }
</pf>
<rf>
End of invoice
</rf>
Merci à vous
