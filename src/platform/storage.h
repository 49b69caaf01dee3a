// Where a host file's bytes really live: the block devices and files that a write to a file or a
// device may change, found in the host's block-device tree (/sys), its device nodes and its mount
// table. The program asks it before it writes anything that is not the target (the recovery
// file, the printer), so that such a write can never reach the target under another name.
//
//   file on a mounted file system  ->  the file system's device
//   partition                      ->  the whole disk it is cut from
//   mapped device                  ->  each device it is made of ("slaves")
//   loop device                    ->  its backing file, and the device that file lies on
//
// The tree is a parameter so that tests can hand it a tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::storage {

// A file by device and inode, or a disk by its device number with inode 0 (FileIdentity's form).
using Place = FileIdentity;

struct HostTree {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string mountinfo = "/proc/self/mountinfo";
};

// Every place that a write to the block device of number `device` may change: the device itself
// and everything it lies on, as the arrows above lead.
std::vector<Place> Beneath(uint64_t device, const HostTree& tree = {});

// Every place that writing the file of a host path may change, whether it exists or would be
// created: the file itself and everything beneath the file system it is (or would be) on; for a
// block device node, everything beneath the device. Empty when the path leads nowhere.
std::vector<Place> OfPath(const std::string& path, const HostTree& tree = {});

// What a target open on descriptor fd is: a file, or a disk and, for a loop device, the file or
// disk behind it.
std::vector<Place> OfTarget(int fd);

bool Overlap(const std::vector<Place>& a, const std::vector<Place>& b);

}  // namespace platform::storage
