# Third-party libraries, all from Debian packages (scripts/install).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation Net NetSSL Redis)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
# Only a benchmark compares against Boost.JSON: without it that one is not built.
find_package(boost_json 1.81 CONFIG QUIET)
find_package(PostgreSQL REQUIRED)
find_package(ODBC REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Excel 97-2003 workbooks are read with FreeXL.
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# libharu ships no pkg-config file.
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
find_library(HPDF_LIBRARY hpdf REQUIRED)
add_library(Hpdf::Hpdf UNKNOWN IMPORTED)
set_target_properties(Hpdf::Hpdf PROPERTIES IMPORTED_LOCATION ${HPDF_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${HPDF_INCLUDE_DIR})
# PDF text is shaped with HarfBuzz, its fonts cut to the glyphs drawn with
# HarfBuzz's subsetter, and put in display order with FriBidi.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# The Word layout estimate finds each face as the office converter does.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Metafile pictures: WMF through libwmf, EMF through libemf2svg (no
# pkg-config file) to SVG, drawn by librsvg.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)
add_library(Emf2svg::Emf2svg UNKNOWN IMPORTED)
set_target_properties(Emf2svg::Emf2svg PROPERTIES IMPORTED_LOCATION ${EMF2SVG_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${EMF2SVG_INCLUDE_DIR})
# libzint draws bar codes; it ships no pkg-config file.
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
add_library(Zint::Zint UNKNOWN IMPORTED)
set_target_properties(Zint::Zint PROPERTIES IMPORTED_LOCATION ${ZINT_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${ZINT_INCLUDE_DIR})
