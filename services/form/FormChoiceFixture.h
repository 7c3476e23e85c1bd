// The form of the pick-list tests: a source-key select field with a fill
// field, a select field with a dynamic filter over two columns and one whose
// statement takes another field's value.
#pragma once

namespace qv::testing {

inline constexpr const char* kChoiceForm =
    "<root tree=\"\" primaryfield=\"docno\"><fsch cat=\"tstruct\"><a1>fsch</a1><a2>Order</a2></fsch>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
    "<docno cat=\"field\"><a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></docno>"
    "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
    "<a6>select</a6><a7><a26 table=\"fdcust\">custname</a26>"
    "<a22>select fdcustid, custname, city from fdcust order by custname</a22></a7>"
    "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17><a58>fcustcity</a58></customer>"
    "<custcity cat=\"field\"><a1>custcity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
    "<a6>fill</a6><a7><a27>customer</a27><a28>city</a28></a7><a9>True</a9><a12>True</a12><a15>True</a15></custcity>"
    "<picked cat=\"field\"><a1>picked</a1><a2>Picked</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
    "<a6>select</a6><a7><a22>select custname, city from fdcust {dynamicfilter custname,city~Name,Town} "
    "order by custname</a22></a7><a9>True</a9><a12>False</a12><a15>True</a15></picked>"
    "<branch cat=\"field\"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
    "<a6>select</a6><a7><a22>select custname from fdcust where city = '{custcity}' order by custname</a22></a7>"
    "<a9>True</a9><a12>False</a12><a15>True</a15></branch>"
    "</root>";

}  // namespace qv::testing
