/*
 * Registers a default action and two member dispatchers once, at construction; the action passes
 * its request on to the WSDL publisher.
 */
#include "services/form/ufmNexo.h"

namespace qv {

TNexoModule::TNexoModule() {
  AddAction({.name = "DefaultHandler", .pathInfo = "/", .isDefault = true,
             .onAction = [this](web::WebRequest& request, web::WebResponse& response, bool& handled) {
               // Captures this, so a copied or moved module's action would still call the original
               // object.
               WebModule1DefaultHandlerAction(request, response, handled);
             }});
  AddDispatcher(HTTPSoapDispatcher1);
  AddDispatcher(WSDLHTMLPublish1);
}

void TNexoModule::WebModule1DefaultHandlerAction(web::WebRequest& request, web::WebResponse& response,
                                                 bool& handled) {
  WSDLHTMLPublish1.ServiceInfo(request, response, handled);
}

}  // namespace qv
