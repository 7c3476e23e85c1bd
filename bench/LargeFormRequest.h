// The client's values of a new record of the large benchmark form: every
// header field and `gridRows` rows of each of its three grids, with their
// record-id markers. Shared by the form data and form service benchmarks.
#pragma once

#include <string>

#include "structure/uStructDef.h"

namespace qv::bench {

inline std::string LargeFormRequest(const TStructDef& form, int gridRows) {
  const auto value = [](const TFld& f, int i) {
    if (f.DataType == "n") return std::to_string(i) + (f.Dec > 0 ? ".25" : "");
    if (f.DataType == "d") return std::string("05/03/2024");
    return "text " + std::to_string(i);
  };
  std::string xml = "<root transid=\"large\" frameno=\"2\" activerow=\"1\"><data><qvp_recid1>0</qvp_recid1>";
  for (const auto& f : form.flds)
    if (f->FrameNo == 1) xml += "<" + f->FieldName + ">" + value(*f, 7) + "</" + f->FieldName + ">";
  for (int frame = 2; frame <= 4; ++frame)
    for (int row = 1; row <= gridRows; ++row) {
      xml += "<qvp_recid" + std::to_string(frame) + ">0</qvp_recid" + std::to_string(frame) + ">";
      for (const auto& f : form.flds)
        if (f->FrameNo == frame)
          xml += "<" + f->FieldName + " rowno=\"" + std::to_string(row) + "\">" + value(*f, row) + "</" +
                 f->FieldName + ">";
    }
  return xml + "</data></root>";
}

}  // namespace qv::bench
