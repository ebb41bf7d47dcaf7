// Minimal screens for the three states of the root view, until the real
// sign-in, completion and workbench views take their place.

export function SignInPlaceholder() {
  return (
    <main className="boot">
      <h1>Zavo AI</h1>
      <p>Entrar</p>
    </main>
  );
}

export function CompletionPlaceholder() {
  return (
    <main className="boot">
      <h1>Zavo AI</h1>
      <p>Complete seu cadastro</p>
    </main>
  );
}

export function WorkbenchPlaceholder() {
  return (
    <main className="boot">
      <h1>Zavo AI</h1>
    </main>
  );
}
