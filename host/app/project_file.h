// Saving and restoring a whole job as a project file (*.PJV): the save flow,
// the writer over the job, the reader into the job, the restore of the
// stored settings image and the load flow the menu and the unattended start
// use. The byte format itself is images/project_format.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "images/project_format.h"
#include "images/project_settings.h"

namespace velcor {

class Host;

// What ReadProjectFile keeps aside for the restore steps of the load.
struct ProjectAside {
    RestoredSettings settings;
    std::uint8_t optionsA = 0;
    std::uint8_t optionsB = 0;
};

// Writes the job to `path` with the model code (the save flow passes 21):
// the settings image is rebuilt in channel C1's packet area from the job
// settings as they stand. False with `error` set when the file cannot be
// written (an existing file then stays as it was).
bool WriteProjectFile(Host& host, const std::string& path, std::uint8_t modelCode, std::string& error);

// Reads and checks the file; on kProjectOk stores every restored header value
// and section (MainImage and InfoImage are filled with 0xFF first) and keeps
// the settings image aside. On any other code nothing of the job changes;
// kProjectIoError comes with `error` set.
std::uint8_t ReadProjectFile(Host& host, const std::string& path, ProjectAside& aside, std::string& error);

// Applies the settings-image fields to the job.
void RestoreSettingsImage(Host& host, const ProjectAside& aside);

// The load flow: reads, restores, shows the images and sets the controls
// back. Returns the result code; the operator sees its text (a log line
// instead in unattended mode).
std::uint8_t LoadProject(Host& host, const std::string& path);

// SaveasprojectFile1Click: refuses without a part or an image, runs the save
// dialog (unless `path` is given), collects the settings and writes the file.
// True when a file was written.
bool SaveasprojectFile1Click(Host& host, const std::optional<std::string>& path = std::nullopt);
// LoadFromProjectFile1Click: the open dialog (unless `path` is given), the
// reset of the chip settings, then LoadProject. nullopt when cancelled.
std::optional<std::uint8_t> LoadFromProjectFile1Click(Host& host, const std::optional<std::string>& path = std::nullopt);

// Qt filters of the two dialogs.
inline constexpr const char* kProjectSaveQtFilter = "Velcorxx Project File(*.PJV) (*.PJV *.pjv)";
inline constexpr const char* kProjectOpenQtFilter = "Velcorxx Project Files(*.PJV) (*.PJV *.pjv)";

}  // namespace velcor
