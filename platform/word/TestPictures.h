// Pictures for the tests of Word documents: a small PNG and the XML of a
// picture run (inline, anchored or VML) that shows it through the
// relationship "rIdLogo" (kLogoRelation) of the part that holds it.
#pragma once

#include <string>

namespace qv::word::testing {

// The name spaces of pictures: drawings and VML.
inline constexpr char kPictureNs[] =
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

inline constexpr char kLogoRelation[] =
    "<Relationship Id=\"rIdLogo\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"media/logo.png\"/>";

// A grey picture of 4 by 4 pixels (PNG).
inline std::string Logo() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x0e, 0x49,
      0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x68, 0x40, 0x02, 0x0c, 0xc4, 0x71, 0x00, 0x70, 0x52, 0x18, 0x01, 0x83, 0xc6,
      0xf0, 0x19, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A picture of `width` by `height` points in a run: inline, or anchored to
// its paragraph with text above and below it ("topAndBottom") or beside it
// ("square"), or a VML shape ("vml").
inline std::string Picture(double width, double height, const std::string& how = "inline") {
  const std::string cx = std::to_string(static_cast<long>(width * 12700)), cy = std::to_string(static_cast<long>(height * 12700));
  if (how == "vml")
    return "<w:r><w:pict><v:shape style=\"width:" + std::to_string(width) + "pt;height:" + std::to_string(height) +
           "pt\"><v:imagedata r:id=\"rIdLogo\" o:title=\"\"/></v:shape></w:pict></w:r>";
  const std::string graphic =
      "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>" + (how == "inline" ? "" : "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>") +
      (how == "topAndBottom" ? "<wp:wrapTopAndBottom/>" : how == "square" ? "<wp:wrapSquare wrapText=\"bothSides\"/>" : "") +
      "<wp:docPr id=\"1\" name=\"Logo\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
      "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:embed=\"rIdLogo\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
      "</pic:pic></a:graphicData></a:graphic>";
  if (how == "inline")
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">" + graphic + "</wp:inline></w:drawing></w:r>";
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
         "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH "
         "relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
         "<wp:posOffset>0</wp:posOffset></wp:positionV>" + graphic + "</wp:anchor></w:drawing></w:r>";
}

}  // namespace qv::word::testing
