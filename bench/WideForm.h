// A generated wide form for the benchmarks of the structure tools and the
// definition tables: one header frame and `details` grid frames over `fields`
// fields in all, of which `sourceKeys` store the key of a source table's
// record; every fifth field is numeric, every seventh a date, every
// eleventh a text, and the form has a master-detail map, a generation map
// and a fill grid.
#pragma once

#include <string>

namespace qv::bench {

inline std::string WideForm(const std::string& name, int fields, int details, int sourceKeys) {
  const int frames = details + 1;
  std::string x = "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>Wide form</a2>"
                  "<a59><l>A wide form</l></a59></" + name + ">";
  int made = 0, keys = 0;
  for (int frame = 1; frame <= frames; ++frame) {
    const std::string dc = std::to_string(frame);
    x += "<dc" + dc + " cat=\"dc\"><a1>dc" + dc + "</a1><a2>Frame " + dc + "</a2><a3>" + dc + "</a3><a5>wide" + dc +
         "</a5><a6>" + (frame == 1 ? "False" : "True") + "</a6></dc" + dc + ">";
    const int inFrame = fields / frames + (frame <= fields % frames ? 1 : 0);
    for (int j = 0; j < inFrame; ++j, ++made) {
      const std::string n = "f" + std::to_string(made);
      std::string type = "Character", body = "<a6>accept</a6><a7/>";
      if (made % 5 == 0) type = "Numeric";
      if (made % 7 == 0) type = "Date/Time";
      if (made % 11 == 0) type = "Text";
      if (keys < sourceKeys && made % 7 == 3) {
        ++keys;
        type = "Character";
        body = "<a6>select</a6><a17>True</a17><a7><a22>select name, id from src" + std::to_string(keys) +
               "</a22><a26 cap=\"s" + std::to_string(keys) + "\" stype=\"sql\" table=\"src" + std::to_string(keys) +
               "\">name</a26></a7>";
      } else if (made % 5 == 0 && j > 0) {
        body = "<a6>calculate</a6><a7/><a13>f" + std::to_string(made - 1) + " * 2</a13>";
        type = "Numeric";
      }
      x += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>Field " + n + "</a2><a3>" + type + "</a3><a4>20</a4>"
           "<a5>" + (type == "Numeric" ? "2" : "0") + "</a5>" + body + "<a9>True</a9><a12>True</a12><a15>True</a15>"
           "<a59><l>Field " + n + " of frame " + dc + "</l></a59></" + n + ">";
    }
  }
  x += "<md1 cat=\"mdmap\"><a2>Totals</a2><a3>tot</a3><a4>total</a4><a5>f1</a5><a16>False</a16></md1>"
       "<gm1 cat=\"genmap\"><a1>gm1</a1><a2>Copy</a2><a3>cpy</a3><a4>dc2</a4><a6>True</a6>"
       "<a8><t1>f0</t1><t2 trow=\"1\" srow=\"1\">f1</t2></a8></gm1>"
       "<fg1 cat=\"fillgrid\"><a4>Pick</a4><a5>select a, b from pick</a5><a6>dc2</a6>"
       "<a7><x1 cap=\"A\">a</x1><x2>b</x2></a7></fg1>";
  return x + "</root>";
}

}  // namespace qv::bench
