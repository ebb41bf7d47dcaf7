// Listing and reading the work folder's files for the explorer and the viewer.

import type { FolderActions } from "./contract";
import type { StoreContext } from "./context";

export function folderActions({ deps }: StoreContext): FolderActions {
  const api = () => deps.cloudApi;
  return {
    listFolder: (path) => api().fsList(path),
    createFolder: (name, parent) => api().fsMkdir(name, parent),
    readFilePreview: (path) => api().fsPreview(path),
    readFileBlob: (path) => api().fsRawBlob(path),
  };
}
