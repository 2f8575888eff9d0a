#pragma once
// The enumerations of a task definition and their stored literal names. Each name list
// is in declaration order; reading a stored name back has its own rule per type (see
// the *FromName functions), because older versions stored other names.

#include <cstdint>
#include <string>
#include <vector>

namespace qb {

enum TTaskAction { taBackup, taSynchronize, taMove };

// Stored as one raw byte.
enum TDestinationType : std::uint8_t {
    dtLocal = 0,
    dtFtp = 1,
    dtCdDvd = 2,
    dtEmail = 3,
    dtSftp = 4,  // an SSH server, over SFTP
    dtS3 = 5,    // S3-compatible object storage
};

// Where an S3 destination takes its access key and secret key from.
enum TS3CredentialSource {
    s3csTask = 0,         // the task's own (stored as secrets)
    s3csEnvironment = 1,  // AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN
    s3csProfile = 2,      // a profile of ~/.aws/credentials
};

enum TVersionsKeepKind { vkNone, vkSameFolder, vkArcFolder };

enum TArchiveDeleteKind {
    adkLeave,
    adkDelete,
    adkDeleteRecycle,
    adkMoveSameFolder,
    adkMoveArcFolder
};

enum TErrorResetTimeUnit { ertuSeconds, ertuMinutes, ertuHours, ertuDays };

enum TBandwidthMeasureKind { bmkKBits, bmkMBits };

// The cipher of the built-in ZIP archives with a password.
enum TZipEncryption { zeAes256, zeTraditional };

// When the connection to an FTP or mail server must be encrypted (TLS).
enum TEncryptionPolicy {
    epRequiredForPassword,  // required whenever a password is sent, else used when offered
    epRequired,
    epWhenOffered,
    epNever
};

// Stored as one raw byte; from idle to time-critical.
enum TCpuPriority : std::uint8_t {
    cpIdle = 0,
    cpLow = 1,
    cpBelowNormal = 2,
    cpNormal = 3,
    cpAboveNormal = 4,
    cpHigh = 5,
    cpRealtime = 6
};

// A stored enumeration: the names written for its values, in value order, and how a
// stored text is read back given the field's current value (`present` is false when
// the value is missing or not a string).
struct TaskEnumeration {
    std::vector<std::string> Names;
    int (*Read)(const std::string& text, bool present, int current);

    // The written name of `value`; empty when out of range.
    std::string NameOf(int value) const;
    // The value whose written name is `text` exactly; -1 when none.
    int IndexOf(const std::string& text) const;
};

// "taSynchronize" and "taMove" give those actions, "taBackup" and the older "ttCopy"
// taBackup; anything else leaves the action as it is.
const TaskEnumeration& TaskActionNames();
// Each unit by its name; anything else leaves the unit as it is.
const TaskEnumeration& ErrorResetTimeUnitNames();
// "vkArcFolder" and "vkSameFolder"; anything else gives vkNone.
const TaskEnumeration& VersionsKeepKindNames();
// The first four names; anything else, a missing value included, gives adkMoveArcFolder.
const TaskEnumeration& ArchiveDeleteKindNames();
// "bmkKBits"; anything else gives bmkMBits.
const TaskEnumeration& BandwidthMeasureKindNames();
// "AES256" and "Traditional". A missing or unknown value gives zeTraditional: the
// archives of a task stored before AES existed stay readable by the same tools.
const TaskEnumeration& ZipEncryptionNames();
// Each policy by its name. A missing or unknown value gives epWhenOffered: a task stored
// before the setting existed keeps connecting as it did (plain text where the server
// offers no encryption, with a warning when a password goes that way).
const TaskEnumeration& EncryptionPolicyNames();

}  // namespace qb
