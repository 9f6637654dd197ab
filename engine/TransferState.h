#pragma once

#include "FtpTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The handlers attached to a client's data socket: those of uploads or those of downloads and
// listings; or, for a passive connection that came before any transfer command took it, those
// that keep its bytes waiting and give its port back when it closes.
enum class DataHandlerSet { None, Upload, Download, Unclaimed };

// What the data path of one client keeps besides the transfer fields of the client itself.
struct TransferState {
    // Kind of the upload that is running, remembered when its command accepted it; the closing
    // reply and the way the file is opened follow it, whatever commands came meanwhile.
    TFtpCommandKind kind = ckPort;
    // The set of the transfer command that waits for its passive connection; the accept keeps it
    // whatever commands came meanwhile.
    DataHandlerSet waitingSet = DataHandlerSet::None;
    // A download's start has been posted and has not begun yet.
    bool startPosted = false;
    // A download or listing has taken the data connection: only then does its end get a reply.
    bool downloadClaimed = false;
    // A command's handler runs and its reply has not gone out yet: a download or listing that it
    // started and that ends at once closes on a later turn, after that reply.
    bool replyDue = false;
    // The connection of the transfer has been made (used to create the file of an empty upload).
    bool connected = false;
    // The restart offset of this transfer, taken from the client's RestartPos by the command that
    // started it: a later REST, or the late end of an earlier connection, never changes it.
    int64_t offset = 0;
    // The port of the passive range that the client's listener, or the connection accepted on
    // it, holds (0: none); given back exactly once.
    int passivePort = 0;
    // Data connections (listeners and active connects) opened so far, and the one that a posted
    // close is meant for: a close posted for an earlier connection leaves a later one alone.
    unsigned connectionNumber = 0;
    unsigned closeFor = 0;
    // The upload may overwrite or cut existing bytes (the owner allowed deleting its file).
    bool mayReplace = true;
    // The data path's own buffer: allocated while a transfer that needs it runs, freed after it.
    std::vector<char> buffer;
    size_t sendPos = 0; // the part of buffer from sendPos to sendEnd still waits for the network
    size_t sendEnd = 0;
    // The engine's own file, when it is a plain file the data path reads or writes directly.
    int fileHandle = -1;
    // A download's file that the engine opened itself: the data path sends it with the zero-copy
    // send (fileHandle) or, where that cannot be used, reads it; closed when the transfer ends.
    int downloadFile = -1;
    // A download's file opened while its command ran, because its passive connection was already
    // there and its bytes then follow the command's reply at once; with the file's size. The
    // transfer takes it when it starts (or opens the file itself where this is -1).
    int openedAhead = -1;
    int64_t openedAheadSize = -1;
    // Bytes a download of the engine's own file must deliver: its size when it was opened, less
    // the restart offset (-1: not such a download). A download that ends short of it failed.
    int64_t expectedBytes = -1;
};
