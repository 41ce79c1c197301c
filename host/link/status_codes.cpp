/*
 * Turns a status byte into the text the log shows. Both public functions share one linear search
 * of a fixed table. A code absent from the table gets a generic failure text that carries the code
 * in decimal and in hexadecimal.
 */
#include "link/status_codes.h"

#include <cstdio>


namespace velcor {

// Kept in ascending code order. Several codes share one text, for example 0x00 and 0x06, or 0x02
// and 0x07.
const StatusEntry kStatusTable[] = {
    {0x00, "操作成功！"},
    {0x02, "芯片没有响应！"},
    {0x04, "芯片未擦除！"},
    {0x06, "操作成功！"},
    {0x07, "芯片没有响应！"},
    {0x10, "芯片已被写保护"},
    {0x13, "芯片已被读保护"},
    {0x1A, "Flash is locked!"},
    {0x23, "数据包校验错误！"},
    {0x25, "不认识的命令！"},
    {0x2A, "数据包错误！"},
    {0x2C, "Flash Memory错误！"},
    {0x2D, "写User Data 数据错误！"},
    {0x31, "数据校验错误！"},
    {0x34, "芯片校验和不正确！"},
    {0x36, "芯片类型不正确！"},
    {0x38, "芯片厂家型号不正确！"},
    {0x40, "命令执行超时"},
    {0x45, "命令执行错误"},
    {0x47, "写序列号数据错误"},
    {0x4F, "写保护数据位错误！"},
    {0x51, "Flash的大小与芯片不匹配"},
    {0x55, "地址空间超出芯片范围！"},
    {0x59, "SN 地址异常，请核对！"},
    {0x5F, "烧写器未下载数据或数据异常！"},
    {0x60, "初始化编程接口错误！"},
    {0xE0, "串口同通讯错误！"},
    {0xE6, "串口接收超时！"},
};
// Counted with sizeof, so adding an entry needs no other change.
const std::size_t kStatusTableSize = sizeof kStatusTable / sizeof kStatusTable[0];

namespace {
// The first matching entry wins; nullptr when the code is absent.
const char* Lookup(std::uint8_t code) {
    for (std::size_t i = 0; i < kStatusTableSize; ++i)
        if (kStatusTable[i].code == code) return kStatusTable[i].text;
    return nullptr;
}
}  // namespace

bool HasStatusText(std::uint8_t code) { return Lookup(code) != nullptr; }

std::string StatusText(std::uint8_t code) {
    if (const char* t = Lookup(code)) return t;
    char buf[64];
    // For example, code 0x7B gives "...: 123/0x7B". The longest result, for code 255, still fits
    // the 64-byte buffer.
    std::snprintf(buf, sizeof buf, "操作失败！错误代码: %d/0x%02X", code, code);
    return buf;
}


}  // namespace velcor
