#include "ui/main/window_modules.h"
#include "ui/main/SetRdAddr.h"

#include <QPointer>
#include <QTimer>

#include "ui/catalogue/ChipSelEFM.h"
#include "app/object_files.h"
#include "app/project_file.h"
#include "app/secure_files.h"
#include "ui/images/hex_table_model.h"
#include "ui/images/ofs_addr_form.h"
#include "ui/serial/ConfigSN.h"
#include "ui/barcode/BarcodeDialogs.h"
#include "engine/commands.h"
#include "app/host.h"
#include "app/host_commands.h"
#include "app/option_controls.h"
#include "engine/ticks.h"
#include "ui/main/MainEFM_X4.h"

namespace velcor::ui {

namespace {

struct CommandHandler {
    const char* handler;
    Command command;
};

// The operation commands behind the tool buttons and the Command menu.
constexpr CommandHandler kCommandHandlers[] = {
    {"SpdBtnDownLoadClick", Command::Download},
    {"AutoSpdBtnClick", Command::Auto},
    {"SpdBtnBlankChkClick", Command::BlankCheck},
    {"SpdBtnEraseClick", Command::Erase},
    {"SpdBtnProgClick", Command::Program},
    {"SpdBtnVerifyClick", Command::Verify},
    {"SpdBtnPrgLockClick", Command::WriteLock},
    {"ReadChipCheckSum1Click", Command::ReadChecksum},
    {"ReadChipMemory1Click", Command::ReadMemory},
    {"ReadUserData1Click", Command::ReadUserData},
    {"ReadSpecifiedAddressData1Click", Command::ReadAddress},
    {"WriteUserData1Click", Command::WriteUserData},
    {"BitBtnRdLockBitClick", Command::ReadLock},
    {"ReadEFM32xChipInfoClick", Command::ReadChipInfo},
    {"ReadXG2xxKeys1Click", Command::ReadKeys},
    {"ReadBSLMemory1Click", Command::ReadBsl},
    {"WriteBSLMemory1Click", Command::WriteBsl},
    {"DoSEFirmwareUpgrade1Click", Command::SeUpgrade},
    {"ProgrammingSEImage1Click", Command::ProgramSe},
};

// The commands that program chips: each chip they touch must be on record,
// so they refuse to start while the records store is not open (as velcor-cli
// does).
bool WritesChips(Command command) {
    switch (command) {
    case Command::Download:
    case Command::Auto:
    case Command::Program:
    case Command::WriteLock:
    case Command::WriteUserData:
    case Command::WriteBsl:
    case Command::ProgramSe:
    case Command::SeUpgrade:
        return true;
    default:
        return false;
    }
}

constexpr const char* kNoRecordsText =
    "The production records store is not open: chips are not programmed without a record. "
    "Check File > Records Settings... and the log.";

}  // namespace

bool ProductionAllowed(Host& host, const TEFMProgrammer& window) {
    if (window.recordsReady()) return true;
    host.LogLine(kNoRecordsText);
    if (host.engine().state.unattendedMode == 0) host.op().information(kNoRecordsText);
    return false;
}

void InstallWindowModules(Host& host, TEFMProgrammer& window) {
    for (const auto& c : kCommandHandlers) {
        const Command command = c.command;
        if (WritesChips(command)) {
            window.setHandler(c.handler, [&host, &window, command] {
                if (ProductionAllowed(host, window)) RunCommand(host, command);
            });
        } else {
            window.setHandler(c.handler, [&host, command] { RunCommand(host, command); });
        }
    }

    // Object files.
    // The read goes on with the address shown when the dialog closes.
    host.readAddressDialog = [&host, &window] {
        ShowReadAddressDialog(host, &window);
        return true;
    };
    window.setHandler("SpdBtnOpenClick", [&host] { MainLoad(host); });
    window.setHandler("SpdBtnOpenMoreClick", [&host] { MergedLoad(host); });
    window.setHandler("SaveFile1Click", [&host] { SaveMainFlash(host); });
    window.setHandler("LoadUserDataFile1Click", [&host] { UserDataLoad(host); });
    window.setHandler("SaveUserDataFile1Click", [&host] { SaveUserData(host); });
    window.setHandler("LoadBSLDataFile1Click", [&host] { BslLoad(host); });
    window.setHandler("SaveBSLDatatoFile1Click", [&host] { SaveBsl(host); });
    InstallOffsetDialog(host, &window);

    // Secure-boot keys, MCU flags and the SE firmware of Series-2 parts
    // (SpedBtnLdHSE runs LoadHSEFirmware1Click). The SE summary shows the
    // "HSE Data" tab through the options model and fills HSEDataView.
    window.setHandler("LoadEncryptKey1Click", [&host] { LoadKeyFile(host, KeyFileKind::Aes); });
    window.setHandler("LoadSignPubKey1Click", [&host] { LoadKeyFile(host, KeyFileKind::Sign); });
    window.setHandler("LoadSignComandkeyFile1Click", [&host] { LoadKeyFile(host, KeyFileKind::Command); });
    window.setHandler("LoadMcuFlagsJSON1Click", [&host] { LoadMcuFlags(host); });
    window.setHandler("LoadHSEFirmware1Click", [&host] { LoadSeFirmware(host); });

    // Project files.
    window.setHandler("SaveasprojectFile1Click", [&host] { SaveasprojectFile1Click(host); });
    window.setHandler("LoadFromProjectFile1Click", [&host] { LoadFromProjectFile1Click(host); });

    // The EFM8 lock-bit cells and the lock bit setting view. The other option
    // controls follow their model (their rules are the core's).
    for (int bit = 0; bit < 8; ++bit)
        window.setHandler(QString("%1Click").arg(LockPanelName(bit)), [&host, bit] { RdLockBClick(host, bit); });
    window.setHandler("ViewLockBitsetting1Click", [&host] { ViewLockBitsetting1Click(host); });

    // Chip selection: one dialog for the whole run.
    auto* chipForm = new TCHipSelectForm(host, &window);
    window.setHandler("DevButtonClick", [&host, chipForm] { DevButtonClick(host, *chipForm); });

    AttachHexViews(host, &window);
    InstallSerialNumberHandlers(window);
    InstallBarcodeHandlers(window);

    // Timers and the keyboard.
    window.setHandler("Timer1Timer", [&host] { TickChannels(host); });
    window.setHandler("Timer2Timer", [&host, &window] {
        if (host.engine().state.unattendedMode != 0 && !window.recordsReady()) {
            // The unattended download would program chips with no record.
            window.controlAs<QTimer>("Timer2")->stop();
            ProductionAllowed(host, window);
            return;
        }
        TickUnattendedStart(host);
        if (!host.engine().ticks.unattendedStartPending) window.controlAs<QTimer>("Timer2")->stop();
    });
    host.closeRequested.connect([w = QPointer<QWidget>(&window)] {
        if (w) QTimer::singleShot(0, w.data(), &QWidget::close);
    });
    window.setKeyPreview([&host, &window](int key) {
        if ((key == 0x20 || key == 0x0D) && !window.recordsReady()) {
            // Blank and Enter run Auto while its button is enabled.
            const auto* autoButton = window.controlAs<QWidget>("AutoSpdBtn");
            if (autoButton != nullptr && autoButton->isEnabled()) ProductionAllowed(host, window);
            return;
        }
        if (key > 0 && key < 0x80) FormKeyPress(host, static_cast<char>(key));
    });
}

}  // namespace velcor::ui
