// The time-stamp server list as the signing pages offer it: the application's servers in the
// order of its list, and the credentials of one of them.
#pragma once

#include <string>

class CKorvandelApp;
class QComboBox;

struct TsaCredentials {
  std::u16string login;
  std::u16string password;
  // A server has credentials when its login or its password is not empty.
  bool Any() const { return !login.empty() || !password.empty(); }
};

// Fills the list with the servers' addresses (under the server-lists lock) and selects the
// first, or nothing when there is none.
void FillTsaServerList(QComboBox& list, CKorvandelApp& app);
// The credentials of server `index` of the application's list; empty for an index outside it.
TsaCredentials TsaServerCredentials(CKorvandelApp& app, int index);
