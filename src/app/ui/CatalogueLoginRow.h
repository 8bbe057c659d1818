#pragma once

#include <functional>
#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Text;

// One catalogue login of the reader on the profile screen: the device it was made for, its
// login and when it was made, and a "Revoke" button that ends it.
class CatalogueLoginRow : public ComponentBase<CatalogueLoginRow> {
  public:
    // Scene wiring.
    Ref<Text> nameText;

    std::string login;

    // Shows the login and keeps what "Revoke" calls with it.
    void SetData(const std::string& device, const std::string& loginName,
                 const std::string& created, std::function<void(const std::string&)> revoke);
    // The row's "Revoke" button.
    void Revoke();

  private:
    std::function<void(const std::string&)> revoke_;
};

}  // namespace kavlo
