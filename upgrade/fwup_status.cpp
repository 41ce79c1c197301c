/*
 * Maps a status byte of the upgrade link to the text that the wizard and the headless output show.
 */
#include "upgrade/fwup_status.h"

namespace velcor::fwup {

const char* StatusText(std::uint8_t code) {
    switch (code) {
        case 0x00: return "操作成功！";
        case 0x03: return "串口同通讯错误！";
        case 0x05: return "不能打开或使用串口！";
        case 0x07: return "初始化串口错误！";
        case 0x09: return "清串口缓冲错误串口！";
        case 0x0B: return "读取串口状态出错！";
        case 0x0D: return "串口接收错误！";
        case 0x0F: return "串口接收超时！";
        case 0x23: return "数据包校验和不正确！";
        case 0x25: return "数据包长度与其指示不一致！";
        case 0x27: return "数据包格式不对！";
        case 0x29: return "命令错误或不认识！";
        case 0x2B: return "数据包的数据与其长度值不一致！";
        case 0x40: return "擦除芯片失败！";
        case 0x43: return "芯片不为空";
        case 0x45: return "命令执行超时";
        case 0x47: return "命令不正确或不认识";
        case 0x49: return "编程过程出错，数据无法写入！";
        case 0x4B: return "编程时内部校验不对！";
        case 0x4D: return "总数据校验和不一致！";
        case 0x4F: return "写Security Byte出错！";
        case 0x60: return "Flash损坏或出错!";
        // Every unlisted byte, kStatusWrongIdentity (0x5F) included, gets this generic text;
        // StatusLine prints the hex code beside it, which keeps such codes apart in the headless
        // output.
        default: return "操作失败！";
    }
}

}  // namespace velcor::fwup
