/*
 * Fills one login row with its text and hands the row's login to the stored callback when it is
 * revoked.
 */
#include "app/ui/CatalogueLoginRow.h"

#include "platform/ui/Text.h"

namespace kavlo {

void CatalogueLoginRow::SetData(const std::string& device, const std::string& loginName,
                                const std::string& created,
                                std::function<void(const std::string&)> revoke) {
    login = loginName;
    revoke_ = std::move(revoke);
    // "2027-01-03T20:40:00Z" reads as its day.
    if (nameText)
        nameText->text = device + " \xE2\x80\x94 " + loginName +
                         (created.size() >= 10 ? ", made " + created.substr(0, 10) : "");
}

void CatalogueLoginRow::Revoke() {
    // Without a callback the press does nothing; the row itself stays as it is.
    if (revoke_) revoke_(login);
}

}  // namespace kavlo
