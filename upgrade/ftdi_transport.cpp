#include "upgrade/ftdi_transport.h"

#include <algorithm>
#include <cstring>
#include <ftdi.h>

namespace velcor::fwup {

namespace {

// Latency timer of the chip: how long it holds a partly filled USB packet.
constexpr unsigned char kLatencyMs = 2;
constexpr int kSerialChars = 16;

// Calls fn(ctx, dev, serial) for every FTDI device with the chip's default
// product ids; devices whose strings cannot be read (busy) are skipped.
template <class Fn>
bool ForEachDevice(ftdi_context* ctx, Fn fn) {
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(ctx, &list, 0, 0) < 0) return false;
    for (ftdi_device_list* d = list; d != nullptr; d = d->next) {
        char serial[kSerialChars + 1] = {};
        if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) < 0) continue;
        serial[kSerialChars] = '\0';
        if (fn(d->dev, std::string(serial))) break;
    }
    ftdi_list_free(&list);
    return true;
}

}  // namespace

FtdiTransport::FtdiTransport() : ctx_(ftdi_new()) {}

FtdiTransport::~FtdiTransport() {
    Close();
    if (ctx_ != nullptr) ftdi_free(ctx_);
}

bool FtdiTransport::ListDevices(std::vector<std::string>& names) {
    // A context of its own: reading the strings of other devices through the
    // context of an open device would go to that device.
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) return false;
    const bool ok = ForEachDevice(ctx, [&](libusb_device*, const std::string& serial) {
        if (!serial.empty()) names.push_back(serial);
        return false;
    });
    ftdi_free(ctx);
    return ok;
}

bool FtdiTransport::Open(const std::string& serial) {
    Close();
    if (ctx_ == nullptr || serial.empty()) return false;
    // The kernel's ftdi_sio driver gives way while the tool holds the unit and
    // is attached again when it lets go (libusb's auto-detach, released by
    // ftdi_usb_close): the unit comes back as its tty without a replug.
    ctx_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    bool opened = false;
    ForEachDevice(ctx_, [&](libusb_device* dev, const std::string& s) {
        if (s != serial) return false;
        opened = ftdi_usb_open_dev(ctx_, dev) == 0;
        return true;
    });
    if (!opened) return false;
    open_ = true;
    queued_ = 0;
    line_ = LineSettings{};
    return true;
}

bool FtdiTransport::SetupBuffers(std::uint32_t, std::uint32_t) {
    // The chip's own buffers are fixed; the transport's queue is a fixed array.
    return open_;
}

bool FtdiTransport::SetTimeouts(const Timeouts& timeouts) {
    if (!open_) return false;
    ctx_->usb_read_timeout = static_cast<int>(std::max<std::uint32_t>(timeouts.readConstantMs, 1));
    ctx_->usb_write_timeout = static_cast<int>(std::max<std::uint32_t>(timeouts.writeConstantMs, 1));
    return ftdi_set_latency_timer(ctx_, kLatencyMs) == 0;
}

bool FtdiTransport::GetLineSettings(LineSettings& settings) {
    if (!open_) return false;
    settings = line_;
    return true;
}

bool FtdiTransport::SetLineSettings(const LineSettings& settings) {
    if (!open_) return false;
    const ftdi_bits_type bits = settings.dataBits == 7 ? BITS_7 : BITS_8;
    const ftdi_stopbits_type stop = settings.stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
    const ftdi_parity_type parity = settings.parity == Parity::kOdd    ? ODD
                                    : settings.parity == Parity::kEven ? EVEN
                                                                       : NONE;
    if (ftdi_set_baudrate(ctx_, static_cast<int>(settings.baudRate)) != 0) return false;
    if (ftdi_set_line_property(ctx_, bits, stop, parity) != 0) return false;
    if (ftdi_setflowctrl(ctx_, SIO_DISABLE_FLOW_CTRL) != 0) return false;
    line_ = settings;
    return true;
}

bool FtdiTransport::Purge(unsigned flags) {
    if (!open_) return false;
    bool ok = true;
    if ((flags & (kPurgeRxAbort | kPurgeRxClear)) != 0) {
        queued_ = 0;
        ok = ftdi_tciflush(ctx_) == 0 && ok;
    }
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0) ok = ftdi_tcoflush(ctx_) == 0 && ok;
    return ok;
}

void FtdiTransport::ClearRts() {
    if (open_) (void)ftdi_setrts(ctx_, 0);
}

void FtdiTransport::ClearDtr() {
    if (open_) (void)ftdi_setdtr(ctx_, 0);
}

bool FtdiTransport::Pump() {
    if (!open_) return false;
    if (queued_ >= queue_.size()) return true;
    const int n = ftdi_read_data(ctx_, queue_.data() + queued_, static_cast<int>(queue_.size() - queued_));
    if (n < 0) return false;
    queued_ += static_cast<std::size_t>(n);
    return true;
}

long FtdiTransport::BytesWaiting() {
    if (!Pump()) return -1;
    return static_cast<long>(queued_);
}

long FtdiTransport::Read(std::uint8_t* buffer, std::size_t capacity) {
    if (!open_) return -1;
    if (queued_ == 0 && !Pump()) return -1;
    const std::size_t n = std::min(capacity, queued_);
    std::memcpy(buffer, queue_.data(), n);
    std::memmove(queue_.data(), queue_.data() + n, queued_ - n);
    queued_ -= n;
    return static_cast<long>(n);
}

std::size_t FtdiTransport::Write(const std::uint8_t* bytes, std::size_t count) {
    if (!open_ || count == 0) return 0;
    const int n = ftdi_write_data(ctx_, bytes, static_cast<int>(count));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

void FtdiTransport::Flush() {
    // ftdi_write_data returns once the chip has taken the bytes.
}

void FtdiTransport::Close() {
    if (!open_) return;
    ftdi_usb_close(ctx_);
    open_ = false;
    queued_ = 0;
}

}  // namespace velcor::fwup
