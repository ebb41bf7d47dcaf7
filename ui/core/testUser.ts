// A signed-in account with nothing left to complete, for tests.
import type { User } from "./api";

export const signedInUser: User = {
  email: "ana@x.com",
  display_name: "Ana",
  cadastro_completo: true,
  termos_pendentes: false,
  has_password: true,
};
