// The proxy an address load goes through, as the components that load from
// addresses keep it (the I/O component and the multi-image component).
#pragma once

#include <string>

namespace ie {

// Empty strings: no proxy, no user, no password.
class TIEProxySettings {
 public:
  const std::string& ProxyAddress() const { return fProxyAddress; }
  void SetProxyAddress(const std::string& v) { fProxyAddress = v; }
  const std::string& ProxyUser() const { return fProxyUser; }
  void SetProxyUser(const std::string& v) { fProxyUser = v; }
  const std::string& ProxyPassword() const { return fProxyPassword; }
  void SetProxyPassword(const std::string& v) { fProxyPassword = v; }

 protected:
  std::string fProxyAddress, fProxyUser, fProxyPassword;
};

}  // namespace ie
