// The checks the account forms run before calling the service.

import { isDocumentValid } from "./documentMask";

export const MIN_PASSWORD = 8;
export const PASSWORD_TOO_SHORT = "A senha precisa de pelo menos 8 caracteres.";
export const PASSWORDS_DIFFER = "As duas senhas não são iguais.";

/** The first failing registration check, in the order the user reads the form. */
export function registrationProblem(fields: {
  password: string;
  confirm: string;
  name: string;
  documento: string;
  accepted: boolean;
  termsLoaded: boolean;
}): string | null {
  if (fields.password.length < MIN_PASSWORD) return PASSWORD_TOO_SHORT;
  if (fields.confirm !== fields.password) return PASSWORDS_DIFFER;
  if (fields.name.trim().length < 3) return "Informe o nome completo ou a razão social.";
  if (!isDocumentValid(fields.documento)) return "Informe o CPF ou o CNPJ.";
  if (!fields.accepted || !fields.termsLoaded) {
    return "É preciso aceitar os Termos de Uso e a Política de Privacidade.";
  }
  return null;
}
