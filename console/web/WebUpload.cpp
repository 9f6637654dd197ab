/*
 * Turns the multipart body of an upload form into files in the shared folder. Feed passes the
 * bytes to the reader, which calls back into BeginFile, WriteFile and EndFile for each part. An
 * open fd_ means a file is being received; temporary_ names what must be removed if it does not
 * come whole. The first refusal is remembered, and from then on parts are read without being
 * stored, while files finished earlier stay.
 */
#include "WebUpload.h"

#include "FileSystem.h"
#include "WebPaths.h"
#include "core/AccessPolicy.h"

#include <cerrno>

UploadSink::UploadSink(Target target, const std::string& boundary)
    : target_(std::move(target)), reader_(boundary) {
    // The callbacks hold this object's address, so it must not be copied or moved while the reader
    // can call them.
    reader_.onPartBegin = [this](const MultipartReader::Part& part) { return BeginFile(part); };
    reader_.onPartData = [this](const char* data, size_t length) { return WriteFile(data, length); };
    reader_.onPartEnd = [this] { return EndFile(); };
}

UploadSink::~UploadSink() {
    DropTemporary();
}

bool UploadSink::Feed(const char* data, size_t length) {
    return reader_.Feed(data, length);
}

std::string UploadSink::ShownPath(const std::vector<std::string>& names) const {
    std::string shown;
    for (const std::string& name : names)
        shown += "/" + name;
    return shown;
}

void UploadSink::Refuse(int status, const std::string& problem) {
    // The file is closed before it is removed, and fd_ becomes -1, which makes WriteFile and
    // EndFile ignore the rest of the part.
    DropTemporary();
    // Only the first refusal sets the status and text, so a later one cannot hide why the upload
    // stopped.
    if (!refused_) {
        refused_ = true;
        status_ = status;
        problem_ = problem;
    }
}

void UploadSink::DropTemporary() {
    if (fd_ >= 0) {
        FileSystem::CloseFile(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        FileSystem::RemoveFile(temporary_, target_.home);
        temporary_.clear();
    }
}

bool UploadSink::BeginFile(const MultipartReader::Part& part) {
    if (refused_ || !part.isFile || part.fileName.empty()) return true; // other fields are dropped
    // A folder's files come as "folder/sub/name".
    std::vector<std::string> names = target_.folder;
    size_t start = 0;
    // "sub/a.txt" gives "sub" (start 0, end 3), then "a.txt" (start 4, end 9); start 10 exceeds
    // the length 9 and ends the loop. Because of the <=, a trailing slash yields an empty last
    // piece, which is put to the name test too.
    while (start <= part.fileName.size()) {
        size_t end = part.fileName.find('/', start);
        if (end == std::string::npos) end = part.fileName.size();
        const std::string name = part.fileName.substr(start, end - start);
        if (!WebPaths::IsPlainName(name)) {
            target_.log("STOR", ShownPath(target_.folder) + "/" + part.fileName, "553 Not a usable name.");
            Refuse(400, "The name \"" + part.fileName + "\" cannot be used for a file here.");
            // True keeps the reader going: the refusal travels in status_ and problem_, not in the
            // return value.
            return true;
        }
        names.push_back(name);
        start = end + 1;
    }
    AccessPolicy& policy = *target_.policy;
    // Sub-folders the folder brings.
    for (size_t depth = target_.folder.size() + 1; depth < names.size(); ++depth) {
        const std::vector<std::string> dirNames(names.begin(), names.begin() + static_cast<long>(depth));
        const std::string dir = WebPaths::EnginePath(target_.home, dirNames, true);
        if (FileSystem::DirectoryExists(dir, target_.home)) continue;
        bool allowed = true;
        policy.Validate(AccessPolicy::Right::CreateDirectories, dir, allowed);
        // An allowed command is logged without a reply here; the reply follows as its own line
        // once the folder was made or failed.
        target_.log("MKD", ShownPath(dirNames), allowed ? "" : "550 Permission denied.");
        if (!allowed) {
            Refuse(403, "You may not create folders here, so the folder cannot be uploaded.");
            return true;
        }
        if (!FileSystem::MakeDir(dir, target_.home)) {
            target_.log("", "", "550 Cannot create the folder.");
            Refuse(409, "The folder " + ShownPath(dirNames) + " could not be created.");
            return true;
        }
        target_.log("", "", "257 '" + ShownPath(dirNames) + "': directory created.");
    }
    final_ = WebPaths::EnginePath(target_.home, names, false);
    shown_ = ShownPath(names);
    bool allowed = true;
    policy.Validate(AccessPolicy::Right::Upload, final_, allowed);
    const bool exists = FileSystem::DirEntryExists(final_, target_.home);
    // Reset for each file, or a replacement allowed for the previous one would carry over to this
    // one.
    replaces_ = false;
    if (allowed && exists) {
        if (FileSystem::DirectoryExists(final_, target_.home)) {
            target_.log("STOR", shown_, "501 Permission Denied");
            Refuse(409, "A folder named \"" + names.back() + "\" is already there.");
            return true;
        }
        // Replacing needs two rights: Upload, checked above, and DeleteFiles, since the old file
        // is lost.
        bool mayReplace = true;
        policy.Validate(AccessPolicy::Right::DeleteFiles, final_, mayReplace);
        if (!mayReplace) {
            target_.log("STOR", shown_, "501 Permission Denied");
            Refuse(409, "A file named \"" + names.back() +
                            "\" is already there. Without the right to delete files it is not replaced.");
            return true;
        }
        replaces_ = true;
    }
    if (!allowed) {
        target_.log("STOR", shown_, "501 Permission Denied");
        Refuse(403, "You may not upload files here.");
        return true;
    }
    const std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    const std::string parent = WebPaths::EnginePath(target_.home, parentNames, true);
    // The temporary file lies in the destination's own folder, so EndFile can put it in place by
    // renaming instead of copying.
    const auto temporary = FileSystem::CreateUniqueFile(parent, ".upload-", false, target_.home);
    if (!temporary) {
        target_.log("STOR", shown_, "550 Cannot create the file.");
        Refuse(507, "The file " + shown_ + " could not be created.");
        return true;
    }
    // Noted before the open, so that Refuse or the destructor removes the file even when opening
    // it fails.
    temporary_ = *temporary;
    fd_ = FileSystem::OpenForUpload(temporary_, FileSystem::UploadOpening{}, target_.home);
    if (fd_ < 0) {
        target_.log("STOR", shown_, "550 Cannot open the file.");
        Refuse(507, "The file " + shown_ + " could not be written.");
        return true;
    }
    target_.log("STOR", shown_, "150 Opening data connection for " + shown_ + ".");
    return true;
}

bool UploadSink::WriteFile(const char* data, size_t length) {
    if (fd_ < 0) return true; // a plain field, or a refused file: dropped
    if (!FileSystem::WriteAll(fd_, data, length)) {
        target_.log("", "", "550 The disk took no more.");
        // Refuse closes and removes the partial file, so the pieces still to come are dropped by
        // the check at the top.
        Refuse(507, "The disk took no more of " + shown_ + "; nothing of it was kept.");
    }
    return true;
}

bool UploadSink::EndFile() {
    if (fd_ < 0) return true;
    FileSystem::CloseFile(fd_);
    fd_ = -1;
    if (replaces_) FileSystem::RemoveFile(final_, target_.home);
    // Does not overwrite: a file that took the name since BeginFile looked stays, and the upload
    // is refused.
    if (!FileSystem::RenameNoReplace(temporary_, final_, target_.home)) {
        target_.log("", "", "550 The name was taken meanwhile.");
        Refuse(409, "A file named " + shown_ + " appeared meanwhile; the upload was not kept.");
        return true;
    }
    // The temporary name no longer exists after the rename, so DropTemporary must have nothing
    // left to remove.
    temporary_.clear();
    ++stored_;
    target_.log("", "", "226 File received ok");
    return true;
}
