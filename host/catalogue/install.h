// Wires the catalogue and the images into a freshly built host: the start-up
// hooks (reset of the chip settings, fill of the images). The window and the
// CLI call this right after constructing the host.
#pragma once

namespace velcor {

class Host;

void InstallCatalogueAndImages(Host& host);

}  // namespace velcor
