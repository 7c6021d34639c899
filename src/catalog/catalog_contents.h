#pragma once
// The built-in product lines. Each builder adds its pieces in a fixed order;
// vendors, references, port names and path order decide the stored ids.

#include "catalog/track_catalog.h"

namespace ferrovanta {

void build_catalog_fleischmann(TrackCatalog& catalog);         // N
void build_catalog_peco_code55(TrackCatalog& catalog);         // N, "Code 55"
void build_catalog_peco_code80(TrackCatalog& catalog);         // N, "Code 80"
void build_catalog_peco_code100(TrackCatalog& catalog);        // HO, "Code 100"
void build_catalog_maerklin_mini_club(TrackCatalog& catalog);  // Z, "mini-club"
void build_catalog_maerklin_c_track(TrackCatalog& catalog);    // HO, "C Track"
void build_catalog_rokuhan(TrackCatalog& catalog);             // Z, "Classic Track" then "PC Track"
void build_catalog_generic(TrackCatalog& catalog);             // no scale, no series

}  // namespace ferrovanta
