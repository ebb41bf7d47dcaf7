// A polite live region, present from the start so that screen readers follow
// it, holding the newest announcement of the workbench.

import { useEffect, useState } from "react";
import { useAppStoreApi, type AppStore } from "../store";
import { announcement, type AnnounceInput } from "./announcements";

function inputOf(state: AppStore): AnnounceInput {
  const activeTask = state.tasks.find((t) => t.id === state.activeTaskId) ?? null;
  return { activeTask, staged: state.staged };
}

export function Announcer() {
  const store = useAppStoreApi();
  const [text, setText] = useState("");

  useEffect(() => {
    let last = inputOf(store.getState());
    return store.subscribe((state) => {
      const next = inputOf(state);
      if (next.activeTask === last.activeTask && next.staged === last.staged) return;
      const said = announcement(last, next);
      last = next;
      if (said) setText(said);
    });
  }, [store]);

  return (
    <div className="visually-hidden" role="status" aria-live="polite" data-announcer="">
      {text}
    </div>
  );
}
